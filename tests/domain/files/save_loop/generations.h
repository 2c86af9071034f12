#pragma once
// Settings records that differ in every key from one generation to the next, so that a file
// holding keys of two generations shows up. Shared by the save-loop helper and the
// kill-during-save test.

#include <QString>

#include "domain/files/keyboard_settings.h"
#include "domain/files/main_settings.h"
#include "domain/files/usbio_settings.h"

namespace orvex::test {

// Long enough that a save takes a while to write (several kB per file); no blanks at the ends,
// which a read drops.
inline QString GenerationText(const char* what, int g, int repeat) {
    return QStringLiteral("%1:世代%2;").arg(QLatin1String(what)).arg(g).repeated(repeat);
}

// The main window's record. Mode stays 0 so that "StereoPlug" is written in every generation.
inline MainSettings MainGeneration(int g) {
    MainSettings s;
    s.Left = g;
    s.Top = -g;
    s.IP = QStringLiteral("10.%1.%2.1").arg(g / 256 % 256).arg(g % 256);
    s.Port = QString::number(40000 + g % 20000);
    s.ID = GenerationText("ID", g, 100);
    for (int i = 0; i < 4; ++i) {
        s.SwLabel[i] = GenerationText("SW", g + i, 3);
        s.Sw[i] = (g + i) % 2 == 1;
    }
    s.SideTone = g % 2 == 0;
    s.Frequency = QString::number(300 + g % 900);
    s.Volume = g % 101;
    s.SampleRate = 8000 + g;
    s.DotIO = g % 4;
    s.DashIO = (g + 1) % 4;
    s.ActiveTime = (g + 1) * 1000;
    s.Mode = 0;
    s.Speed = 30 + g % 71;
    s.Contact = g % 11;
    s.Ratio = g % 9;
    s.DotSpace = g % 11;
    s.DashSpace = (g + 3) % 11;
    s.Reverse = g % 2 == 1;
    s.StereoPlug = g % 2 == 0;
    s.Local = g % 2 == 1;
    s.KeyBoard = g % 2 == 0;
    return s;
}

// The favourite slot that generation g stores, and what it stores there.
inline int FavoriteSlotOf(int g) { return 1 + g % kFavoriteCount; }
inline TFavorite FavoriteGeneration(int g) {
    return TFavorite{g % 3, 30 + g % 71, g % 9, g % 11, (g + 5) % 11, g % 2 == 0};
}

inline KeyBoardSettings KeyBoardGeneration(int g) {
    KeyBoardSettings s;
    s.Left = g;
    s.Top = g + 7;
    s.CharSpace = g % 7;
    s.WordSpace = g % 10;
    for (int i = 0; i < 5; ++i) s.Memo[i] = GenerationText("MEMO", g + i, 60);
    return s;
}

inline UsbIoSettings UsbIoGeneration(int g) {
    UsbIoSettings s;
    s.Top = g;
    s.Left = -g;
    for (int pin = 0; pin < 8; ++pin) s.J1Label[pin] = GenerationText("J1", g + pin, 20);
    for (int pin = 0; pin < 4; ++pin) s.J2Label[pin] = GenerationText("J2", g + pin, 20);
    s.InTimer = 1 + g % 10;
    return s;
}
// The J1 levels saved with generation g (they come back as TxPortJ1).
inline quint8 UsbIoLevels(int g) { return static_cast<quint8>(g * 37 + 1); }
inline QString DeviceLineGeneration(int g) {
    return QStringLiteral("Board %1 Device VID=1352 PID=0121").arg(g);
}

}  // namespace orvex::test
