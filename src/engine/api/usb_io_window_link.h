#pragma once
// What the USB-IO window asks of the keying engine and hears back from it.
//
// The device link (device list, chosen board, port bytes, tick) lives on the engine thread; the
// window only forwards the operator's actions and shows copies of what the engine reports.
// Keeping these calls behind this small interface lets the window's tests stand in for the
// engine, check exactly which calls the window made, and feed it any reports they like.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace orvex {

class UsbIoWindowLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A line of the device list was chosen (by its row): remember it and look for it again.
    virtual void DevListBoxClick(int row) = 0;
    // "デバッグ" ticked or unticked: enter or leave debug click mode.
    virtual void SetDebugMode(bool checked) = 0;
    // The operator set J1 pin `bit` to HIGH or LOW; written only in debug click mode.
    virtual void J1Change(int bit, bool high) = 0;
    // "初期化": send the board its initialisation report; answered by deviceInitDone.
    virtual void DeviceInit() = 0;
    // The window was shown: report the port levels now (portViewChanged).
    virtual void RequestPortView() = 0;

signals:
    void deviceListChanged(const QStringList& lines, int selectedRow);  // -1: none selected
    void currentDeviceChanged(bool set, bool ready);   // a device is current / the link is ready
    void rememberedLineChanged(const QString& line);   // Edit2
    void inputEnableChanged(bool enabled);             // "INPUT" / "INPUT disable"
    void enableClickChanged(bool enabled);             // debug click mode as the link holds it
    void portViewChanged(uint8_t rxJ1, uint8_t rxJ2);  // levels to show in the selectors
    void deviceInitDone(bool ok, const QString& message);
    void rxPortJ1Changed(uint8_t rxJ1);  // J1 levels as last reported, saved at close
};

}  // namespace orvex
