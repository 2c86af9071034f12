/*
 * Maps the USB-IO window's settings to and from their ini sections. Loading fills one struct and
 * packs the eight J1 levels into a byte; saving splits a byte back into eight keys. That byte is
 * passed in separately, so the struct's own TxPortJ1 is not written.
 */
#include "domain/files/usbio_settings.h"

#include "domain/files/ini_document.h"
#include "domain/files/ini_update.h"

namespace orvex {
namespace {

const QString kForm = QStringLiteral("Form");
const QString kCurrentDevice = QStringLiteral("CurrentDevice");
const QString kLabel = QStringLiteral("Label");
const QString kOutPort = QStringLiteral("OUT PORT INI");
const QString kWatchTimer = QStringLiteral("Watch Timer");

// The same "J1-n" key is used in two sections: under Label it holds a caption, under OUT PORT INI
// a level.
QString j1Key(int pin) { return QStringLiteral("J1-%1").arg(pin); }
QString j2Key(int pin) { return QStringLiteral("J2-%1").arg(pin); }

}  // namespace

UsbIoSettings LoadUsbIoSettings(const QString& path) {
    UsbIoSettings s;
    const IniDocument d = LoadIniForStart(path);
    s.Top = d.ReadInteger(kForm, QStringLiteral("Top"), 0);
    s.Left = d.ReadInteger(kForm, QStringLiteral("Left"), 0);
    s.CurrentDevice = d.ReadString(kCurrentDevice, kCurrentDevice, QString());
    // The key name doubles as the default caption.
    for (int pin = 0; pin < 8; ++pin) s.J1Label[pin] = d.ReadString(kLabel, j1Key(pin), j1Key(pin));
    for (int pin = 0; pin < 4; ++pin) s.J2Label[pin] = d.ReadString(kLabel, j2Key(pin), j2Key(pin));

    // Unsigned arithmetic: a negative value shifts without undefined behaviour and still
    // contributes its low bits, as the byte rule asks.
    quint32 levels = static_cast<quint32>(d.ReadInteger(kOutPort, j1Key(0), 0)) & 0xFFu;
    for (int pin = 1; pin < 8; ++pin) {
        const quint32 v = static_cast<quint32>(d.ReadInteger(kOutPort, j1Key(pin), 0));
        // OR only adds bits, so a later 0 cannot clear one set earlier: 3 under "J1-1" gives 6,
        // and bit 2 stays set even when "J1-2" is 0.
        levels = (levels | (v << pin)) & 0xFFu;
    }
    s.TxPortJ1 = static_cast<quint8>(levels);

    int inTimer = d.ReadInteger(kWatchTimer, QStringLiteral("mS"), 5);
    // 0 and -3 become the default 5, not the lower limit 1, while 25 is cut to 10.
    if (inTimer <= 0) inTimer = 5;
    if (inTimer > 10) inTimer = 10;
    s.InTimer = inTimer;
    return s;
}

int SaveUsbIoSettings(const QString& path, const UsbIoSettings& s, quint8 rxPortJ1) {
    return SaveIniRecord(path, [&](IniWriter& w) {
        w.integer(kForm, QStringLiteral("Top"), s.Top);
        w.integer(kForm, QStringLiteral("Left"), s.Left);
        for (int pin = 0; pin < 8; ++pin) w.str(kLabel, j1Key(pin), s.J1Label[pin]);
        for (int pin = 0; pin < 4; ++pin) w.str(kLabel, j2Key(pin), s.J2Label[pin]);
        // 0x05 writes 1 under "J1-0" and "J1-2" and 0 elsewhere, which loads back as 0x05.
        for (int pin = 0; pin < 8; ++pin) w.integer(kOutPort, j1Key(pin), (rxPortJ1 >> pin) & 1);
        w.integer(kWatchTimer, QStringLiteral("mS"), s.InTimer);
    });
}

// Hands the writer this single key, apart from the other settings.
int SaveCurrentDevice(const QString& path, const QString& deviceLine) {
    return SaveIniRecord(path,
                         [&](IniWriter& w) { w.str(kCurrentDevice, kCurrentDevice, deviceLine); });
}

}  // namespace orvex
