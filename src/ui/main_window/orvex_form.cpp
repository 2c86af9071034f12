// The main window: construction and the handlers of its controls.

#include "ui/main_window/orvex_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>

#include "domain/keyer/key_timing.h"
#include "engine/api/keyer_link.h"
#include "ui/controls/dark_theme.h"
#include "ui/controls/gx_button.h"
#include "ui/controls/title_bar.h"
#include "ui/controls/window_fonts.h"
#include "ui/main_window/link_status_mark.h"
#include "ui/main_window/radio_group.h"

namespace orvex {

MessageBoxFunction StandardErrorBox() {
    return [](QWidget* parent, const QString& text) {
        // Titled as the window it speaks for, so the operator knows where it came from.
        const QString title = parent != nullptr ? parent->window()->windowTitle() : QString();
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
        InWindowLook(&box, JapaneseFormFont());
        box.exec();
    };
}

QString SidetoneNotice(bool audioEnable, bool outputOpen) {
    if (!audioEnable) return QStringLiteral("サイドトーンを準備できなかったため、音は出ません");
    if (!outputOpen) return QStringLiteral("音声出力を開けなかったため、サイドトーンは鳴りません");
    return {};
}

TOrvexForm::TOrvexForm(std::unique_ptr<KeyerLink> link, const QString& iniFilename, QWidget* parent)
    : TOrvexForm(std::move(link), nullptr, iniFilename, parent) {}

TOrvexForm::TOrvexForm(KeyerLink& link, const QString& iniFilename, QWidget* parent)
    : TOrvexForm(nullptr, &link, iniFilename, parent) {}

TOrvexForm::TOrvexForm(std::unique_ptr<KeyerLink> owned, KeyerLink* link,
                       const QString& iniFilename, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ownedLink_(std::move(owned)),
      link_(link != nullptr ? *link : *ownedLink_),
      IniFilename_(iniFilename),
      messageBox_(StandardErrorBox()),
      screens_(CurrentScreenAreas) {
    setObjectName(QStringLiteral("OrvexForm"));
    setWindowTitle(QStringLiteral("ORVEX V4.0"));
    setFixedSize(kClientWidth, kClientHeight);
    applyLook();
    buildControls();
    configureButtons();
    // Handlers are connected only now: building the controls with their design values must
    // not reach the engine (the other windows do not exist yet either).
    connectControls();
    connectLink();
    FormCreate();
}

TOrvexForm::~TOrvexForm() = default;

void TOrvexForm::SetSecondaryWindows(QWidget* usbio, QWidget* keyboard) {
    usbio_ = usbio;
    keyboard_ = keyboard;
}

void TOrvexForm::SetMessageBox(MessageBoxFunction messageBox) {
    messageBox_ = std::move(messageBox);
}

void TOrvexForm::SetScreenAreas(ScreenAreasFunction screens) { screens_ = std::move(screens); }

WindowAnchor TOrvexForm::PlacementAnchor() const {
    WindowAnchor anchor;
    anchor.frame = frameGeometry();
    auto global = [this](const QRect& local) {
        return QRect(mapToGlobal(local.topLeft()), local.size());
    };
    anchor.keepVisible.push_back(global(c_.titleBar->geometry()));
    anchor.keepVisible.push_back(
        global(c_.StartButton->geometry().united(c_.StopButton->geometry())));
    // The link's mark, and the log's first lines, where a connection is told ("ID ... を送信
    // しました", ">OK"): the operator watches them right after pressing "接続".
    anchor.keepVisible.push_back(global(c_.linkMark->geometry()));
    QRect logHead = c_.Memo1->geometry();
    logHead.setHeight(std::min(logHead.height(),
                               3 * c_.Memo1->fontMetrics().lineSpacing() +
                                   2 * static_cast<int>(c_.Memo1->document()->documentMargin()) +
                                   2 * c_.Memo1->frameWidth()));
    anchor.keepVisible.push_back(global(logHead));
    return anchor;
}

void TOrvexForm::showError(const QString& text) {
    if (messageBox_) messageBox_(this, text);
}

void TOrvexForm::SetSidetoneOutput(bool open) {
    outputOpen_ = open;
    showSidetoneNotice();
}

void TOrvexForm::showSidetoneNotice() {
    // Before the engine has reported on the tone there is nothing to tell.
    const QString notice = audioKnown_ ? SidetoneNotice(AudioEnable_, outputOpen_) : QString();
    c_.SideToneEnable->setToolTip(notice);
    c_.SideToneEnable->setAccessibleDescription(notice);
}

std::array<bool, 4> TOrvexForm::SwitchTicks() const {
    return {c_.Sw4OnOff->isChecked(), c_.Sw5OnOff->isChecked(), c_.Sw6OnOff->isChecked(),
            c_.Sw7OnOff->isChecked()};
}

KeyerControls TOrvexForm::CurrentKeyerControls() const {
    KeyerControls k;
    k.Mode = c_.ModeSw->ItemIndex();
    k.ReverseSw = c_.ReverseSw->isChecked();
    k.StereoPlugSw = c_.StereoPlugSw->isChecked();
    k.SideToneEnable = c_.SideToneEnable->isChecked();
    k.LocalSw = c_.LocalSw->isChecked();
    k.DotIO = DotIO_;
    k.DashIO = DashIO_;
    return k;
}

void TOrvexForm::pushKeyerControls() { link_.SetKeyerControls(CurrentKeyerControls()); }

// ---- Mode and keyboard window ------------------------------------------------------------

void TOrvexForm::ModeSwClick() {
    // The keyer reads the mode on every step, whatever the enables below say.
    pushKeyerControls();
    // While the keyboard window is up, its sender needs every timing control: leave them.
    if (keyboard_ != nullptr && keyboard_->isVisible()) return;
    applyModeRules();
}

void TOrvexForm::applyModeRules() {
    Mode_ = c_.ModeSw->ItemIndex();
    c_.Ratio->setEnabled(false);
    const bool through = Mode_ == 0;
    const bool bugKey = Mode_ == 1;
    c_.Speed->setEnabled(!through);
    c_.DotSpace->setEnabled(!through);
    c_.Ratio->setEnabled(!through && !bugKey);
    c_.DashSpace->setEnabled(!through && !bugKey);
    // Only the through mode reads the second contact as a key; the keyers need both contacts.
    c_.StereoPlugSw->setChecked(true);
    c_.StereoPlugSw->setEnabled(through);
    c_.Label10->setVisible(!through);
}

void TOrvexForm::KeyBoardSwClick() {
    if (keyboard_ == nullptr) return;
    if (c_.KeyBoardSw->isChecked()) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{c_.Speed, c_.DotSpace, c_.Ratio, c_.DashSpace}) {
            w->setEnabled(true);
        }
        keyboard_->show();
    } else {
        // The window may be closing already (its own close unticked the box); it is hidden
        // either way once this returns, so the mode rules apply without asking it.
        keyboard_->close();
        applyModeRules();
    }
}

void TOrvexForm::WMShowKeyboard() {
    if (keyboard_ != nullptr && c_.KeyBoardSw->isChecked()) keyboard_->show();
}

void TOrvexForm::KeyboardWindowClosed() { c_.KeyBoardSw->setChecked(false); }

void TOrvexForm::StereoPlugSwClick() {
    if (!c_.StereoPlugSw->isChecked()) c_.ReverseSw->setChecked(false);
    pushKeyerControls();
}

// ---- Timing and sidetone -----------------------------------------------------------------

void TOrvexForm::SpeedChange() { CalcKeyTiming(); }
void TOrvexForm::RatioChange() { CalcKeyTiming(); }
void TOrvexForm::DotSpaceChange() { CalcKeyTiming(); }
void TOrvexForm::DashSpaceChange() { CalcKeyTiming(); }

void TOrvexForm::CalcKeyTiming() {
    const int speed = c_.Speed->value();
    link_.CalcKeyTiming(ParseKeyTimingChoice(speed, c_.DotSpace->currentText(),
                                             c_.Ratio->currentText(), c_.DashSpace->currentText()));
    c_.Label10->setText(CharsPerMinuteText(speed));
}

void TOrvexForm::ComboBox1Change() { UpdateSideTone(); }

// The engine rebuilds the tone only while the sidetone was prepared without error
// (AudioEnable); it knows that state first-hand, so every change is handed on.
void TOrvexForm::UpdateSideTone() { link_.UpdateSideTone(c_.ComboBox1->currentText()); }

void TOrvexForm::VolumeChange() { link_.SetToneVolume(c_.Volume->value()); }

// ---- Switches and buttons ----------------------------------------------------------------

void TOrvexForm::SwOnOffClick(int /*index*/) { link_.SwitchClick(SwitchTicks()); }

void TOrvexForm::GxButton3Click() {
    if (usbio_ == nullptr) return;
    usbio_->show();
    usbio_->raise();
    usbio_->activateWindow();
}

void TOrvexForm::StartButtonClick() {
    // The mouse press toggled the latch; a link that is up keeps the button pushed.
    if (linkState_ == LinkState::Connected) c_.StartButton->setPush(true);
    link_.StartButtonClick(c_.IP->text(), c_.Port->text(), c_.ID->text());
    c_.StopButton->setFocus();
}

void TOrvexForm::StopButtonClick() {
    link_.StopButtonClick();
    c_.StartButton->setPush(false);
    c_.CloseButton->setFocus();
}

void TOrvexForm::CloseButtonClick() { close(); }

}  // namespace orvex
