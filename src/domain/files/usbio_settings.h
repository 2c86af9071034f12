#pragma once
// The USB-IO window's settings file "USB_IO.ini": every key, its default and the order in which
// it is written. Note that this window keeps "Top" before "Left".

#include <QString>
#include <QtGlobal>
#include <array>

namespace orvex {

struct UsbIoSettings {
    // Form
    int Top = 0;
    int Left = 0;
    // CurrentDevice: device line of the remembered board; read here, written only by
    // SaveCurrentDevice
    QString CurrentDevice;
    // Label: names shown over the J1 outputs and J2 inputs (default: the key name)
    std::array<QString, 8> J1Label{QStringLiteral("J1-0"), QStringLiteral("J1-1"),
                                   QStringLiteral("J1-2"), QStringLiteral("J1-3"),
                                   QStringLiteral("J1-4"), QStringLiteral("J1-5"),
                                   QStringLiteral("J1-6"), QStringLiteral("J1-7")};
    std::array<QString, 4> J2Label{QStringLiteral("J2-0"), QStringLiteral("J2-1"),
                                   QStringLiteral("J2-2"), QStringLiteral("J2-3")};
    // OUT PORT INI: J1 output levels at start, built from the eight keys (load only; the save
    // takes the levels last reported by the board)
    quint8 TxPortJ1 = 0;
    // Watch Timer/mS: tick period in milliseconds, 1 .. 10 after loading
    int InTimer = 5;

    friend bool operator==(const UsbIoSettings&, const UsbIoSettings&) = default;
};

// Every key, with the defaults above for what is missing. TxPortJ1: the value of "J1-0", then
// for pin n = 1 .. 7 the value of "J1-n" shifted left by n OR-ed in, keeping the low 8 bits;
// values are not masked, so a 3 under "J1-0" sets bits 0 and 1. InTimer: 0 or less becomes 5,
// then above 10 becomes 10.
UsbIoSettings LoadUsbIoSettings(const QString& path);

// Writes Form (Top, Left), Label, OUT PORT INI and Watch Timer in the file's order; not
// CurrentDevice. "OUT PORT INI"/"J1-n" receives bit n of `rxPortJ1` as 0 or 1; InTimer is
// written unchanged. Returns 0 when every key was written, -1 when any write failed.
int SaveUsbIoSettings(const QString& path, const UsbIoSettings& settings, quint8 rxPortJ1);

// Writes "CurrentDevice"/"CurrentDevice" (the save button). Returns 0 or -1.
int SaveCurrentDevice(const QString& path, const QString& deviceLine);

}  // namespace orvex
