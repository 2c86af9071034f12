#pragma once
// The main window "ORVEX V4.0" (TOrvexForm): server address and ID, connect and disconnect, the
// keyer mode and its timing, three favourite settings, the sidetone, the four remote switches,
// the local-output and keyboard-window switches, and the log.
//
// The window never touches the keyer, the link or the tone: every operator action becomes a
// queued call into the engine through a KeyerLink, and the log, the link state, the port field
// and the sidetone state arrive as the engine's reports.
//
// Wiring by the application:
//   - construct first, with the engine and the full path of "Orvex.ini" (the window moves to
//     the stored position at once: FormCreate);
//   - SetSecondaryWindows(usbio, keyboard) once the other two windows exist, before show();
//   - show(): the first show loads the settings and hands the ready action to the engine
//     (FormShow);
//   - the keyboard window's show request -> WMShowKeyboard();
//   - the keyboard window's close -> KeyboardWindowClosed();
//   - close() (also for SIGINT, SIGTERM and SIGHUP) runs FormClose once: engine shutdown, settings,
//     then the USB-IO and keyboard windows are closed if they are showing.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "domain/files/main_settings.h"
#include "engine/api/engine_types.h"
#include "ui/controls/window_placement.h"
#include "ui/main_window/orvex_form_controls.h"
#include "ui/main_window/wheel_rule.h"

namespace orvex {

class KeyerLink;

// Shows a modal error box with an OK button, titled as the window it belongs to. Replaceable
// so that tests never block on one.
using MessageBoxFunction = std::function<void(QWidget* parent, const QString& text)>;
MessageBoxFunction StandardErrorBox();

// What the "サイドトーン" box tells the operator (its tool tip, and the description a screen
// reader reads) when the sidetone cannot sound: the tone could not be prepared (AudioEnable
// clear), or no audio output could be opened. Empty while the tone can sound.
QString SidetoneNotice(bool audioEnable, bool outputOpen);

// The mouse is over the control: the wheel rule acts on the controls whose flag is set.
struct MouseOverFlags {
    bool OnVolume = false;
    bool OnSpeed = false;
    bool OnFrequency = false;
    bool OnContact = false;
    bool OnRatio = false;
    bool OnDotSpace = false;
    bool OnDashSpace = false;
};

class TOrvexForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 1208;
    static constexpr int kClientHeight = 550;

    // The window on the real engine.
    TOrvexForm(std::unique_ptr<KeyerLink> link, const QString& iniFilename,
               QWidget* parent = nullptr);
    // The window on any link (tests). The link must outlive the window.
    TOrvexForm(KeyerLink& link, const QString& iniFilename, QWidget* parent = nullptr);
    ~TOrvexForm() override;

    // The USB-IO and keyboard windows; null while absent. Either may be destroyed later.
    void SetSecondaryWindows(QWidget* usbio, QWidget* keyboard);
    void SetMessageBox(MessageBoxFunction messageBox);
    // The screens the window is kept inside (tests stand in their own); the current screens
    // by default.
    void SetScreenAreas(ScreenAreasFunction screens);

    // The window's frame and, in global coordinates, the parts the operator needs at once: the
    // title bar and the connect and disconnect buttons. A window opening over this one for the
    // first time leaves them in view.
    WindowAnchor PlacementAnchor() const;

    const OrvexFormControls& Controls() const { return c_; }
    QString IniFilename() const { return IniFilename_; }

    // Fields the rest of the program may read.
    int Mode() const { return Mode_; }
    int DotIO() const { return DotIO_; }
    int DashIO() const { return DashIO_; }
    int SampleRate() const { return SampleRate_; }
    int ActiveTime() const { return ActiveTime_; }
    bool AudioEnable() const { return AudioEnable_; }
    const MouseOverFlags& MouseOver() const { return flags_; }
    const std::array<TFavorite, kFavoriteCount>& FavoriteAry() const { return FavoriteAry_; }
    // The remote switch ticks, SW4 .. SW7.
    std::array<bool, 4> SwitchTicks() const;
    // What the keyer reads from the window, as last pushed to the engine.
    KeyerControls CurrentKeyerControls() const;

    // ---- Handlers (all run on the GUI thread) -------------------------------------------
    void ModeSwClick();        // the mode rules, unless the keyboard window is visible
    void KeyBoardSwClick();    // show or close the keyboard window
    void StereoPlugSwClick();  // unticking it unticks reverse
    void SpeedChange();
    void RatioChange();
    void DotSpaceChange();
    void DashSpaceChange();
    void ComboBox1Change();
    void VolumeChange();
    void UpdateSideTone();
    void CalcKeyTiming();          // lengths in the engine, characters per minute in Label10
    void SwOnOffClick(int index);  // Sw4OnOffClick .. Sw7OnOffClick for 0 .. 3
    void favoriteClick(int slot);  // favorite1Click .. favorite3Click for 1 .. 3
    void FavoriteSwClick();        // "MW"
    void GxButton3Click();
    void StartButtonClick();
    void StopButtonClick();
    void CloseButtonClick();
    void FormMouseWheelDown();  // one notch towards the operator: -1
    void FormMouseWheelUp();    // one notch away: +1

public slots:
    // The keyboard window asks to be shown at start: shown if "キーボード" is ticked.
    void WMShowKeyboard();
    // The keyboard window was closed (by its close box, its menu or the program): untick
    // "キーボード", which applies the mode rules again.
    void KeyboardWindowClosed();
    // Whether the sidetone's audio output is open, after every build of the tone. Silence
    // for want of an output is told on the "サイドトーン" box (SidetoneNotice), not in the
    // log, whose lines are the link's.
    void SetSidetoneOutput(bool open);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TOrvexForm(std::unique_ptr<KeyerLink> owned, KeyerLink* link, const QString& iniFilename,
               QWidget* parent);

    // Building (orvex_form_layout.cpp).
    void buildControls();
    void setFocusOrder();
    void configureButtons();
    void applyLook();
    void connectControls();
    void connectLink();

    // Start-up and close (orvex_form_settings.cpp).
    void FormCreate();
    void FormShow();
    void FormClose();
    void loadSettings();
    void saveSettings();

    // Mode rules proper, without the keyboard-window check.
    void applyModeRules();
    void pushKeyerControls();
    void FormMouseWheel(int step);
    void setMouseOver(QObject* control, bool over);
    void showError(const QString& text);
    void showSidetoneNotice();

    std::unique_ptr<KeyerLink> ownedLink_;
    KeyerLink& link_;
    QString IniFilename_;
    MessageBoxFunction messageBox_;
    ScreenAreasFunction screens_;
    QPointer<QWidget> usbio_;
    QPointer<QWidget> keyboard_;

    OrvexFormControls c_;

    int DotIO_ = 3;
    int DashIO_ = 2;
    int Mode_ = 0;
    int SampleRate_ = 48000;
    int ActiveTime_ = 5000;
    bool AudioEnable_ = false;
    bool audioKnown_ = false;  // AudioEnable_ has been reported since the start
    bool outputOpen_ = true;   // until told otherwise
    MouseOverFlags flags_;
    std::array<TFavorite, kFavoriteCount> FavoriteAry_{};
    LinkState linkState_ = LinkState::Disconnected;

    WheelNotches notches_;
    bool forwardingWheel_ = false;
    bool shown_ = false;
    bool closed_ = false;
};

}  // namespace orvex
