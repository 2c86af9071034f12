#include "ui/usbio_window/usb_io_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>

#include "engine/api/usb_io_window_link.h"
#include "ui/controls/dark_theme.h"
#include "ui/controls/window_fonts.h"

namespace orvex {

namespace {

constexpr int kLevelHigh = 1;  // selector item 1 is "HIGH", item 0 "LOW"

void showLevel(QComboBox* box, bool high) {
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(high ? kLevelHigh : 0);
}

}  // namespace

UsbIoDialogs UsbIoDialogs::Standard(const QString& title) {
    UsbIoDialogs dialogs;
    dialogs.message = [title](const QString& text) {
        // No parent: the box appears at the default position, as the operator knows it.
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
        InWindowLook(&box, JapaneseFormFont());
        box.exec();
    };
    dialogs.informationBeep = [] { QApplication::beep(); };
    return dialogs;
}

TUSB_IO::TUSB_IO(std::unique_ptr<UsbIoWindowLink> link, const QString& iniFilename,
                 QWidget* mainForm)
    : TUSB_IO(std::move(link), nullptr, iniFilename, mainForm) {}

TUSB_IO::TUSB_IO(UsbIoWindowLink& link, const QString& iniFilename, QWidget* mainForm)
    : TUSB_IO(nullptr, &link, iniFilename, mainForm) {}

TUSB_IO::TUSB_IO(std::unique_ptr<UsbIoWindowLink> owned, UsbIoWindowLink* link,
                 const QString& iniFilename, QWidget* mainForm)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ownedLink_(std::move(owned)),
      link_(link != nullptr ? *link : *ownedLink_),
      IniFilename_(iniFilename),
      mainForm_(mainForm),
      screens_(CurrentScreenAreas) {
    setObjectName(QStringLiteral("USB_IO"));
    setWindowTitle(QStringLiteral("USB-IO コントロール"));
    dialogs_ = UsbIoDialogs::Standard(windowTitle());
    setFixedSize(kClientWidth, kClientHeight);
    // Closing this window only hides it; ending the program is the main window's business.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Labels and buttons size themselves to the font, so it comes before the controls.
    setFont(JapaneseFormFont());
    buildControls();
    DropDownsInWindowLook(this);
    connectControls();
    connectLink();
    FormCreate();
}

TUSB_IO::~TUSB_IO() = default;

void TUSB_IO::SetMainForm(QWidget* mainForm) { mainForm_ = mainForm; }

void TUSB_IO::SetDialogs(UsbIoDialogs dialogs) { dialogs_ = std::move(dialogs); }

void TUSB_IO::SetScreenAreas(ScreenAreasFunction screens) { screens_ = std::move(screens); }

UsbIoStartValues TUSB_IO::StartValues() const {
    UsbIoStartValues values;
    values.currentDevice = settings_.CurrentDevice;
    values.txPortJ1 = settings_.TxPortJ1;
    values.inTimer = settings_.InTimer;
    return values;
}

void TUSB_IO::connectControls() {
    // The list's click: a mouse click chooses the line under the pointer, even the line that
    // is already chosen; moving through the list with the keys chooses each line reached.
    // Rows set by the program come with the list's signals blocked.
    DevListBox_->viewport()->installEventFilter(this);
    // Only a selected line counts: focus entering the list moves its current row without
    // selecting anything, and must not choose a board.
    connect(DevListBox_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item->isSelected()) DevListBoxClick(DevListBox_->row(item));
    });
    connect(DevListBox_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = DevListBox_->selectedItems();
        if (!listMousePressed_ && !selected.isEmpty())
            DevListBoxClick(DevListBox_->row(selected.front()));
    });

    connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3_, &QPushButton::clicked, this, [this] { Button3Click(); });
    // Any change of the check state is the box's click, whoever made it: the mouse, the space
    // key, a screen reader's toggle action (which never emits `clicked`) or the close.
    connect(CheckBox1_, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
    // `activated` comes from the operator only; the port view's settings never write J1.
    for (int n = 0; n < 8; ++n) {
        connect(J1b_[static_cast<std::size_t>(n)], &QComboBox::activated, this,
                [this, n] { J1bChange(n); });
    }
}

void TUSB_IO::connectLink() {
    connect(&link_, &UsbIoWindowLink::deviceListChanged, this, &TUSB_IO::ShowDeviceList);
    connect(&link_, &UsbIoWindowLink::currentDeviceChanged, this,
            [this](bool set, bool) { currentDeviceSet_ = set; });
    connect(&link_, &UsbIoWindowLink::rememberedLineChanged, this,
            [this](const QString& line) { Edit2_->setText(line); });
    connect(&link_, &UsbIoWindowLink::inputEnableChanged, this, &TUSB_IO::SetInputEnable);
    connect(&link_, &UsbIoWindowLink::enableClickChanged, this,
            [this](bool enabled) { EnableClick_ = enabled; });
    connect(&link_, &UsbIoWindowLink::portViewChanged, this, [this](uint8_t rxJ1, uint8_t rxJ2) {
        // The levels shown are the link's RxPortJ1 too: the settings save what was last seen.
        RxPortJ1_ = rxJ1;
        UpdatePortView(rxJ1, rxJ2);
    });
    connect(&link_, &UsbIoWindowLink::rxPortJ1Changed, this,
            [this](uint8_t rxJ1) { RxPortJ1_ = rxJ1; });
    connect(&link_, &UsbIoWindowLink::deviceInitDone, this,
            [this](bool ok, const QString& message) {
                dialogs_.message(message);
                // Initialised: the board must be replugged, so the window has nothing more to do.
                // A window the operator closed meanwhile has saved already and stays closed.
                if (ok && isVisible()) close();
            });
}

void TUSB_IO::FormCreate() {
    settings_ = LoadUsbIoSettings(IniFilename_);
    move(settings_.Left, settings_.Top);
    Edit2_->setText(settings_.CurrentDevice);
    for (std::size_t n = 0; n < J1Labels_.size(); ++n)
        SetPinCaption(J1Labels_[n], settings_.J1Label[n]);
    for (std::size_t n = 0; n < J2Labels_.size(); ++n)
        SetPinCaption(J2Labels_[n], settings_.J2Label[n]);
    SetInputEnable(false);
    EnableClick_ = false;
}

void TUSB_IO::SetInputEnable(bool enabled) {
    InputEnable_ = enabled;
    GroupBox2_->setTitle(enabled ? QStringLiteral("INPUT") : QStringLiteral("INPUT disable"));
}

void TUSB_IO::ShowDeviceList(const QStringList& lines, int selectedRow) {
    const QSignalBlocker blocker(DevListBox_);
    DevListBox_->clear();
    DevListBox_->addItems(lines);
    if (selectedRow >= 0 && selectedRow < lines.size()) {
        DevListBox_->setCurrentRow(selectedRow);
    } else {
        DevListBox_->setCurrentRow(-1);
    }
}

void TUSB_IO::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored from the task bar is not shown anew.
    if (event->spontaneous()) return;
    FormShow();
}

void TUSB_IO::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();  // hides; the window and its link live on
}

bool TUSB_IO::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DevListBox_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            listMousePressed_ = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            listMousePressed_ = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize TUSB_IO::FrameSize() const {
    QSize frame = frameGeometry().size();
    // Before the window manager has framed the window once, its frame is not known: count a
    // title bar, so that the bottom edge is not pushed off the screen by it.
    if (frame == size()) frame.rheight() += style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return frame;
}

void TUSB_IO::CentreOverMainForm() {
    if (mainForm_ == nullptr) return;
    const QRect main = mainForm_->frameGeometry();
    const QSize own = FrameSize();
    move(main.center().x() - own.width() / 2, main.center().y() - own.height() / 2);
}

void TUSB_IO::FormShow() {
    // The form is placed centred over the main window each time it is shown, then pulled
    // wholly onto the screen: centred over a main window at the top of the screen, the taller
    // form would start above it, title bar and all. This runs before the window reaches the
    // screen, so it appears in its place at once.
    CentreOverMainForm();
    move(PlaceInside(QRect(pos(), FrameSize()), screens_ ? screens_() : ScreenAreas{}));
    link_.RequestPortView();
}

void TUSB_IO::FormClose() {
    // Debug mode is left first, so the tick runs again and what is saved is the link's state.
    if (CheckBox1_->isChecked()) CheckBox1_->setChecked(false);  // runs CheckBox1Click
    UsbIoSettings out = settings_;
    out.Top = pos().y();
    out.Left = pos().x();
    for (std::size_t n = 0; n < J1Labels_.size(); ++n) out.J1Label[n] = J1Labels_[n]->text();
    for (std::size_t n = 0; n < J2Labels_.size(); ++n) out.J2Label[n] = J2Labels_[n]->text();
    // A failed write loses this run's settings quietly; the window closes as usual.
    SaveUsbIoSettings(IniFilename_, out, RxPortJ1_);
}

void TUSB_IO::UpdatePortView(uint8_t rxJ1, uint8_t rxJ2) {
    if (!isVisible() || EnableClick_) return;
    for (std::size_t n = 0; n < J1b_.size(); ++n) showLevel(J1b_[n], ((rxJ1 >> n) & 1U) != 0);
    for (std::size_t n = 0; n < J2b_.size(); ++n) showLevel(J2b_[n], ((rxJ2 >> n) & 1U) != 0);
}

void TUSB_IO::DevListBoxClick(int row) {
    if (row < 0 || row >= DevListBox_->count()) return;
    link_.DevListBoxClick(row);
}

void TUSB_IO::Button1Click() { close(); }

void TUSB_IO::Button2Click() {
    if (currentDeviceSet_) {
        SaveCurrentDevice(IniFilename_, Edit2_->text());
    } else {
        dialogs_.informationBeep();
        dialogs_.message(QStringLiteral("デバイスが選択されていません"));
    }
    close();
}

void TUSB_IO::Button3Click() { link_.DeviceInit(); }

void TUSB_IO::CheckBox1Click() {
    const bool checked = CheckBox1_->isChecked();
    link_.SetDebugMode(checked);
    EnableClick_ = checked;
    SetSelectorsEnabled(checked);
}

void TUSB_IO::SetSelectorsEnabled(bool enabled) {
    for (QComboBox* box : J1b_) box->setEnabled(enabled);
    for (QComboBox* box : J2b_) box->setEnabled(enabled);
}

void TUSB_IO::J1bChange(int n) {
    if (n < 0 || n >= static_cast<int>(J1b_.size()) || !EnableClick_) return;
    link_.J1Change(n, J1b_[static_cast<std::size_t>(n)]->currentIndex() == kLevelHigh);
}

}  // namespace orvex
