#include "ui/keyboard_window/key_input_form.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QWheelEvent>
#include <limits>
#include <utility>

#include "domain/files/ini_file.h"
#include "domain/files/keyboard_settings.h"
#include "engine/api/keyboard_link.h"
#include "ui/controls/context_menus.h"
#include "ui/controls/dark_theme.h"
#include "ui/controls/text_sized_indicators.h"
#include "ui/controls/title_bar.h"
#include "ui/controls/window_fonts.h"
#include "ui/keyboard_window/queue_memo.h"
#include "ui_key_input_form.h"

namespace orvex {

namespace {

constexpr int kWheelNotch = 120;  // one notch of a common mouse wheel, in eighths of a degree

// A fixed-pitch Japanese font for the queue, so that its characters line up as typed.
QFont queueFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                      QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(30);
    return font;
}

// A stored index outside the list leaves the box without a selection and empty.
void applyIndex(QComboBox* box, int index) {
    if (index >= 0 && index < box->count()) {
        box->setCurrentIndex(index);
        // Selecting the index that is already current would leave a typed text standing.
        box->setEditText(box->itemText(index));
    } else {
        box->setCurrentIndex(-1);
        box->setEditText(QString());
    }
}

bool isWindowCommandKey(const QKeyEvent* event) {
    if (event->modifiers() != Qt::ControlModifier) return false;
    switch (event->key()) {
        case Qt::Key_O:
        case Qt::Key_S:
        case Qt::Key_A:
        case Qt::Key_C:
            return true;
        default:
            return false;
    }
}

}  // namespace

TKeyInputForm::TKeyInputForm(std::unique_ptr<KeyboardLink> link, const QString& iniFilename,
                             QWidget* parent)
    : TKeyInputForm(std::move(link), nullptr, iniFilename, parent) {}

TKeyInputForm::TKeyInputForm(KeyboardLink& link, const QString& iniFilename, QWidget* parent)
    : TKeyInputForm(nullptr, &link, iniFilename, parent) {}

TKeyInputForm::TKeyInputForm(std::unique_ptr<KeyboardLink> owned, KeyboardLink* link,
                             const QString& iniFilename, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ownedLink_(std::move(owned)),
      link_(link != nullptr ? *link : *ownedLink_),
      IniFilename_(iniFilename),
      dialogs_(KeyInputFileDialogs::Standard()),
      screens_(CurrentScreenAreas) {
    setObjectName(QStringLiteral("KeyInputForm"));
    setWindowTitle(QStringLiteral("キーボード入力"));
    setFixedSize(kClientWidth, kClientHeight);
    setFont(TahomaFont(18));
    buildControls();
    buildMenus();
    applyColours();
    DropDownsInWindowLook(this);
    SizeIndicatorsToText(this);
    MenusInWindowFont(this);
    setFocusOrder();
    connectLink();
    installKeyFilters();
    loadSettings();
    // The main window decides whether to show this window, once the event loop runs and the
    // application has connected this signal.
    QMetaObject::invokeMethod(
        this, [this] { emit showRequested(); }, Qt::QueuedConnection);
}

TKeyInputForm::~TKeyInputForm() = default;

QString TKeyInputForm::SettingsFolder() const { return QFileInfo(IniFilename_).absolutePath(); }

void TKeyInputForm::SetFileDialogs(KeyInputFileDialogs dialogs) { dialogs_ = std::move(dialogs); }

void TKeyInputForm::SetScreenAreas(ScreenAreasFunction screens) { screens_ = std::move(screens); }

void TKeyInputForm::SetPlacementAnchor(WindowAnchorFunction anchor) { anchor_ = std::move(anchor); }

void TKeyInputForm::buildControls() {
    // Places, captions, names and entries come from the form (key_input_form.ui); the menus
    // are made with their commands (buildMenus).
    Ui::KeyInputForm form;
    form.setupUi(this);
    TitleBar_ = form.TitleBar;
    client_ = form.client;
    Memo1_ = form.Memo1;
    Memo2_ = form.Memo2;
    Label2_ = form.Label2;
    CharSpace_ = form.CharSpace;
    Label3_ = form.Label3;
    WordSpace_ = form.WordSpace;
    LangJpSw_ = form.LangJpSw;
    Button1_ = form.Button1;
    Edits_ = {form.Edit1, form.Edit2, form.Edit3, form.Edit4, form.Edit5};
    PhraseButtons_ = {form.Button3, form.Button7, form.Button8, form.Button9, form.Button2};
    ProsignButtons_ = {form.Button4,  form.Button5,  form.Button6,  form.Button10,
                       form.Button11, form.Button12, form.Button13, form.Button14};

    Memo1_->setFont(TahomaFont(27, true));
    Memo2_->setFont(queueFont());
    // Typed values are used as typed (the form's NoInsert); the edits are called as their lists.
    for (QComboBox* box : {CharSpace_, WordSpace_})
        box->lineEdit()->setAccessibleName(box->accessibleName());

    connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    // Only the operator's click goes to the engine; the engine's own tick is shown silently.
    connect(LangJpSw_, &QCheckBox::clicked, this,
            [this](bool checked) { link_.SetLangJp(checked); });
    for (int i = 0; i < 5; ++i) {
        connect(PhraseButtons_[i], &QPushButton::clicked, this,
                [this, i] { PhraseButtonClick(i); });
    }
    // A prosign button inserts its caption after "#", which makes the sender run the two
    // letters together without a character gap.
    for (QPushButton* button : ProsignButtons_) {
        const QString insert = QLatin1Char('#') + button->text();
        connect(button, &QPushButton::clicked, this, [this, insert] { InsertText(insert); });
    }
}

void TKeyInputForm::applyColours() {
    const QPalette palette = DarkPalette(this->palette());
    setPalette(palette);
    setAutoFillBackground(true);
    // The tick box is drawn in the base colour: keep it white so that it stands out.
    LangJpSw_->setPalette(MarkPalette(palette));
    // Menus are windows of their own and do not inherit the window's palette.
    for (QMenu* menu : findChildren<QMenu*>()) menu->setPalette(palette);
}

void TKeyInputForm::connectLink() {
    connect(&link_, &KeyboardLink::queueAppended, Memo2_, &QueueMemo::appendQueued);
    connect(&link_, &KeyboardLink::queueDropped, Memo2_, &QueueMemo::dropQueued);
    connect(&link_, &KeyboardLink::queueCleared, Memo2_, &QueueMemo::clearQueued);
    connect(&link_, &KeyboardLink::langJpChanged, LangJpSw_,
            [this](bool ticked) { LangJpSw_->setChecked(ticked); });
}

void TKeyInputForm::installKeyFilters() {
    // Ctrl+O/S/A/C are the window's commands wherever the focus is; the editors would otherwise
    // claim Ctrl+A and Ctrl+C for select-all and copy.
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->focusPolicy() != Qt::NoFocus) widget->installEventFilter(this);
    }
    Memo1_->installEventFilter(this);
    Memo2_->installEventFilter(this);
    LangJpSw_->installEventFilter(this);
    for (QComboBox* box : {CharSpace_, WordSpace_}) {
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }
}

void TKeyInputForm::setFocusOrder() {
    // Tab walks the window as it reads: the left part from the input down to "送信", then the
    // right part, each phrase's "≪" before its text, then the prosigns row by row.
    std::vector<QWidget*> order{Memo1_, Memo2_, CharSpace_, WordSpace_, LangJpSw_, Button1_};
    for (std::size_t i = 0; i < Edits_.size(); ++i) {
        order.push_back(PhraseButtons_[i]);
        order.push_back(Edits_[i]);
    }
    order.insert(order.end(), ProsignButtons_.begin(), ProsignButtons_.end());
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TKeyInputForm::loadSettings() {
    const KeyBoardSettings settings = LoadKeyBoardSettings(IniFilename_);
    // Without a stored position (a first start) the window opens next to the main window.
    constexpr int kMissing = std::numeric_limits<int>::min();
    positionStored_ = ReadIniInteger(IniFilename_, QStringLiteral("Form"), QStringLiteral("Left"),
                                     kMissing) != kMissing &&
                      ReadIniInteger(IniFilename_, QStringLiteral("Form"), QStringLiteral("Top"),
                                     kMissing) != kMissing;
    move(settings.Left, settings.Top);
    applyIndex(CharSpace_, settings.CharSpace);
    applyIndex(WordSpace_, settings.WordSpace);
    for (int i = 0; i < 5; ++i) Edits_[i]->setText(settings.Memo[i]);
}

void TKeyInputForm::saveSettings() {
    KeyBoardSettings settings;
    settings.Left = pos().x();
    settings.Top = pos().y();
    settings.CharSpace = SavedIndex(CharSpace_);
    settings.WordSpace = SavedIndex(WordSpace_);
    for (int i = 0; i < 5; ++i) settings.Memo[i] = Edits_[i]->text();
    // A failed write loses this run's settings, as for every settings file; closing goes on.
    SaveKeyBoardSettings(IniFilename_, settings);
}

int TKeyInputForm::SavedIndex(const QComboBox* box) {
    return box->findText(box->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

void TKeyInputForm::placeOnScreen() {
    const ScreenAreas screens = screens_ ? screens_() : ScreenAreas{};
    const bool firstStart = !placedOnce_ && !positionStored_ && anchor_;
    placedOnce_ = true;
    if (firstStart) {
        const WindowAnchor anchor = anchor_();
        if (!anchor.frame.isEmpty()) {
            move(PlaceNextTo(anchor.frame, anchor.keepVisible, frameGeometry().size(), screens));
            return;
        }
    }
    // A stored or earlier position is kept when it is wholly on a screen, else pulled in.
    move(PlaceInside(frameGeometry(), screens));
}

void TKeyInputForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // restored from minimised: not a new showing
    // Before the window reaches the screen, so it appears in its place at once.
    placeOnScreen();
    link_.ResetSender();
    OnCharSp_ = false;
    OnWordSp_ = false;
    wheelRemainder_ = 0;
    Memo1_->setFocus(Qt::OtherFocusReason);
}

void TKeyInputForm::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing a window that is not showing is not a close by the operator: it saved its
    // settings when it was hidden.
    if (!isVisible()) return;
    emit formClosed();
    saveSettings();
}

void TKeyInputForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Abort();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TKeyInputForm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            if (isWindowCommandKey(static_cast<QKeyEvent*>(event))) {
                event->ignore();  // not claimed: the window's action takes the key
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                (watched == Memo1_ || watched == Memo2_ || watched == LangJpSw_)) {
                Abort();
                return true;
            }
            break;
        case QEvent::Enter:
            if (watched == CharSpace_) OnCharSp_ = true;
            if (watched == WordSpace_) OnWordSp_ = true;
            break;
        case QEvent::Leave:
            if (watched == CharSpace_) OnCharSp_ = false;
            if (watched == WordSpace_) OnWordSp_ = false;
            break;
        case QEvent::Wheel:
            if (watched == CharSpace_ || watched == WordSpace_ ||
                watched == CharSpace_->lineEdit() || watched == WordSpace_->lineEdit()) {
                // The boxes step by the window's rule only; their own wheel handling (which runs
                // the other way round) would step them a second time.
                wheelRemainder_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
                const int steps = wheelRemainder_ / kWheelNotch;
                wheelRemainder_ -= steps * kWheelNotch;
                if (steps != 0) wheelStep(steps);
                event->accept();
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void TKeyInputForm::wheelStep(int steps) {
    // Up selects the next item, down the previous one; stepping off either end leaves the box
    // empty, and the next step up from there selects the first item (the main window's rule).
    auto step = [steps](QComboBox* box) {
        int index = SavedIndex(box);
        const int direction = steps > 0 ? 1 : -1;
        for (int i = 0; i < std::abs(steps); ++i) {
            index += direction;
            if (index < 0 || index >= box->count()) index = -1;
        }
        applyIndex(box, index);
    };
    if (OnCharSp_) step(CharSpace_);
    if (OnWordSp_) step(WordSpace_);
}

}  // namespace orvex
