// Start-up and close of the main window: its position at creation, the settings and the
// hand-over to the engine at the first show, the engine's shutdown and the settings at close.

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>

#include "engine/api/keyer_link.h"
#include "ui/controls/gx_button.h"
#include "ui/main_window/orvex_form.h"
#include "ui/main_window/radio_group.h"

namespace orvex {
namespace {

// The frequency list takes typed text: a stored text that is one of its entries selects it
// (so the wheel steps on from there), any other is shown as typed with no entry selected.
void setFrequencyText(QComboBox* box, const QString& text) {
    const int index = box->findText(text, Qt::MatchExactly);
    box->setCurrentIndex(index);
    if (index < 0) box->setEditText(text);
}

}  // namespace

void TOrvexForm::FormCreate() {
    // Only the position is read now; the rest waits for the first show, when the other two
    // windows exist and the handlers the settings trigger can reach them.
    const ClientPosition position = LoadClientPosition(IniFilename_);
    move(position.Left, position.Top);
}

void TOrvexForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;  // restoring from the task bar is not a start
    shown_ = true;
    // Wholly on a screen that is there now: the stored position may be from a monitor that has
    // gone, or a larger one. This runs before the window reaches the screen. The position
    // saved at the close is the one the window really had.
    move(PlaceInside(frameGeometry(), screens_ ? screens_() : ScreenAreas{}));
    FormShow();
}

void TOrvexForm::FormShow() {
    loadSettings();
    flags_ = MouseOverFlags{};
    c_.Memo1->clear();
    link_.HandOverReadyAction();
    link_.SetSwitches(SwitchTicks());
    link_.PrepareSidetone(SampleRate_, c_.ComboBox1->currentText(), c_.Volume->value());
    CalcKeyTiming();
    c_.StartButton->setFocus();
}

// Each value goes into its control as if the operator had set it: where it differs from the
// control's current value, the control's handler runs (check boxes, the mode group, the
// scroll bars). The lists take their index silently.
void TOrvexForm::loadSettings() {
    const MainSettings s = LoadMainSettings(IniFilename_);

    c_.IP->setText(s.IP);
    c_.Port->setText(s.Port);
    c_.ID->setText(s.ID);
    // The switches below may send a datagram at once: the engine needs the loaded address
    // even when the fields kept their texts.
    link_.SetServerTarget(c_.IP->text(), c_.Port->text());

    for (int i = 0; i < 4; ++i) {
        c_.sw(i)->setText(s.SwLabel[i]);
        c_.sw(i)->setChecked(s.Sw[i]);
    }

    c_.SideToneEnable->setChecked(s.SideTone);
    setFrequencyText(c_.ComboBox1, s.Frequency);
    c_.Volume->setValue(s.Volume);  // kept within 0 .. 100
    SampleRate_ = s.SampleRate;

    DotIO_ = s.DotIO;
    DashIO_ = s.DashIO;
    ActiveTime_ = s.ActiveTime;
    link_.SetActiveTime(ActiveTime_);
    pushKeyerControls();

    c_.ModeSw->setItemIndex(s.Mode);  // below 0: none selected; above 2: the last
    c_.Speed->setValue(s.Speed);      // kept within 30 .. 100
    SetListIndex(c_.ContactSafe, s.Contact);
    SetListIndex(c_.Ratio, s.Ratio);
    SetListIndex(c_.DotSpace, s.DotSpace);
    SetListIndex(c_.DashSpace, s.DashSpace);
    c_.ReverseSw->setChecked(s.Reverse);
    c_.StereoPlugSw->setChecked(s.StereoPlug);
    c_.LocalSw->setChecked(s.Local);
    c_.KeyBoardSw->setChecked(s.KeyBoard);

    FavoriteAry_ = s.FavoriteAry;
}

void TOrvexForm::closeEvent(QCloseEvent* event) {
    // Neither "終了", the close box nor a signal may cancel the close; a second request
    // (a signal during the close) finds the work done.
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    event->accept();
}

void TOrvexForm::FormClose() {
    // Tone, tick, keyer, input and the server link stop before anything is written.
    link_.Shutdown();
    c_.StartButton->setPush(false);
    saveSettings();
    // Their own close writes their settings; the keyboard window's also unticks
    // "キーボード", which is why the box was saved first.
    if (usbio_ != nullptr && usbio_->isVisible()) usbio_->close();
    if (keyboard_ != nullptr && keyboard_->isVisible()) keyboard_->close();
}

void TOrvexForm::saveSettings() {
    MainSettings s;
    s.Left = x();
    s.Top = y();
    s.IP = c_.IP->text();
    s.Port = c_.Port->text();
    s.ID = c_.ID->text();
    for (int i = 0; i < 4; ++i) {
        s.SwLabel[i] = c_.sw(i)->text();
        s.Sw[i] = c_.sw(i)->isChecked();
    }
    s.SideTone = c_.SideToneEnable->isChecked();
    s.Frequency = c_.ComboBox1->currentText();
    s.Volume = c_.Volume->value();
    s.SampleRate = SampleRate_;
    s.DotIO = DotIO_;
    s.DashIO = DashIO_;
    s.ActiveTime = ActiveTime_;
    s.Mode = c_.ModeSw->ItemIndex();
    s.Speed = c_.Speed->value();
    s.Contact = c_.ContactSafe->currentIndex();
    s.Ratio = c_.Ratio->currentIndex();
    s.DotSpace = c_.DotSpace->currentIndex();
    s.DashSpace = c_.DashSpace->currentIndex();
    s.Reverse = c_.ReverseSw->isChecked();
    s.StereoPlug = c_.StereoPlugSw->isChecked();  // written only in mode 0
    s.Local = c_.LocalSw->isChecked();
    s.KeyBoard = c_.KeyBoardSw->isChecked();
    s.FavoriteAry = FavoriteAry_;
    // A failed write is not reported: the program is ending and there is no one to tell.
    SaveMainSettings(IniFilename_, s);
}

}  // namespace orvex
