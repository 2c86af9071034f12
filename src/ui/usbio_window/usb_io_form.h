#pragma once
// The USB-IO window "USB-IO コントロール" (TUSB_IO): the operator chooses the board among the
// HID devices, watches the levels of J1 and J2, sets the J1 outputs by hand in debug mode, sends
// the board its initialisation command, and finds the pin names kept in "USB_IO.ini".
//
// The window never touches the device link: every action becomes a queued call into the engine
// through a UsbIoWindowLink, and the device list, the remembered line, the port levels and the
// outcome of "初期化" arrive as the engine's reports.
//
// Wiring by the application:
//   - construct after the main window and before the keyboard window, with the engine, the
//     full path of "USB_IO.ini" and the main window (the window is centred over it at every
//     show); the settings are loaded at once (FormCreate) and the window stays hidden;
//   - start the engine with StartValues() (remembered device line, J1 levels, tick period);
//   - the main window's USB-IO button shows it; closing hides it and saves its settings;
//   - at exit, close() it only if it is showing (a hidden one saved at its own close), before
//     the engine is destroyed. Releasing the board is the engine's shutdown, not this window's.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "domain/files/usbio_settings.h"
#include "engine/api/engine_types.h"
#include "ui/controls/window_placement.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orvex {

class UsbIoWindowLink;

// The window's message box and the information beep, replaceable so that tests neither block
// on a modal box nor make a sound.
struct UsbIoDialogs {
    // A modal box with the text and an OK button, at the default position.
    std::function<void(const QString& text)> message;
    std::function<void()> informationBeep;

    // The message box carries `title`, the title of the window it speaks for.
    static UsbIoDialogs Standard(const QString& title);
};

class TUSB_IO : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 1056;
    static constexpr int kClientHeight = 668;

    // The window on the real engine. `mainForm` may be null (then the window is not moved when
    // shown); it is not the Qt parent, so the two windows stay independent top-level windows.
    TUSB_IO(std::unique_ptr<UsbIoWindowLink> link, const QString& iniFilename,
            QWidget* mainForm = nullptr);
    // The window on any link (tests use a recording stand-in). The link must outlive the window.
    TUSB_IO(UsbIoWindowLink& link, const QString& iniFilename, QWidget* mainForm = nullptr);
    ~TUSB_IO() override;

    void SetMainForm(QWidget* mainForm);
    void SetDialogs(UsbIoDialogs dialogs);
    // The screens the window is kept inside (tests stand in their own); the current screens
    // by default.
    void SetScreenAreas(ScreenAreasFunction screens);

    QString IniFilename() const { return IniFilename_; }
    // The settings as read at creation.
    const UsbIoSettings& Settings() const { return settings_; }
    // What the engine needs from those settings at its start.
    UsbIoStartValues StartValues() const;

    // ---- What the window knows of the link, from the engine's reports ----
    bool InputEnable() const { return InputEnable_; }
    bool EnableClick() const { return EnableClick_; }
    bool CurrentDeviceSet() const { return currentDeviceSet_; }
    uint8_t RxPortJ1() const { return RxPortJ1_; }

    // ---- Handlers (also reachable from the controls) ----
    // Shows the levels in the twelve selectors, unless the window is hidden or in debug click
    // mode. Setting the selectors here is no user change: no J1 write follows.
    void UpdatePortView(uint8_t rxJ1, uint8_t rxJ2);
    void DevListBoxClick(int row);  // a line of the list chosen by the operator
    void Button1Click();            // "終了"
    void Button2Click();            // "保存"
    void Button3Click();            // "初期化"
    void CheckBox1Click();          // "デバッグ", after its check state changed
    void J1bChange(int n);          // the operator chose LOW or HIGH in J1b<n>

    // ---- Controls, by their design names ----
    QLabel* Label1() const { return Label1_; }
    QListWidget* DevListBox() const { return DevListBox_; }
    QLabel* Label17() const { return Label17_; }
    QLineEdit* Edit2() const { return Edit2_; }
    QGroupBox* GroupBox1() const { return GroupBox1_; }
    QGroupBox* GroupBox2() const { return GroupBox2_; }
    QLabel* J1Label(int n) const { return J1Labels_.at(n); }
    QComboBox* J1b(int n) const { return J1b_.at(n); }
    QLabel* J2Label(int n) const { return J2Labels_.at(n); }
    QComboBox* J2b(int n) const { return J2b_.at(n); }
    QPushButton* Button1() const { return Button1_; }
    QPushButton* Button2() const { return Button2_; }
    QPushButton* Button3() const { return Button3_; }
    QCheckBox* CheckBox1() const { return CheckBox1_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TUSB_IO(std::unique_ptr<UsbIoWindowLink> owned, UsbIoWindowLink* link,
            const QString& iniFilename, QWidget* mainForm);
    void buildControls();
    void connectControls();
    void connectLink();
    void FormCreate();
    void FormShow();
    void FormClose();
    void SetInputEnable(bool enabled);
    void ShowDeviceList(const QStringList& lines, int selectedRow);
    void SetSelectorsEnabled(bool enabled);
    void SetPinCaption(QLabel* label, const QString& caption);
    void CentreOverMainForm();
    QSize FrameSize() const;

    std::unique_ptr<UsbIoWindowLink> ownedLink_;
    UsbIoWindowLink& link_;
    const QString IniFilename_;
    QPointer<QWidget> mainForm_;
    UsbIoDialogs dialogs_;
    ScreenAreasFunction screens_;
    UsbIoSettings settings_;

    bool InputEnable_ = false;
    bool EnableClick_ = false;
    bool currentDeviceSet_ = false;
    uint8_t RxPortJ1_ = 0;
    // A mouse button is down over the device list: the row it selects is taken at the click.
    bool listMousePressed_ = false;

    QLabel* Label1_ = nullptr;
    QListWidget* DevListBox_ = nullptr;
    QLabel* Label17_ = nullptr;
    QLineEdit* Edit2_ = nullptr;
    QGroupBox* GroupBox1_ = nullptr;
    QGroupBox* GroupBox2_ = nullptr;
    std::array<QLabel*, 8> J1Labels_{};
    std::array<QComboBox*, 8> J1b_{};
    std::array<QLabel*, 4> J2Labels_{};
    std::array<QComboBox*, 4> J2b_{};
    QPushButton* Button3_ = nullptr;
    QCheckBox* CheckBox1_ = nullptr;
    QPushButton* Button2_ = nullptr;
    QPushButton* Button1_ = nullptr;
};

}  // namespace orvex
