#pragma once
// The main window's settings file "Orvex.ini": every key, its default and the order in which it
// is written. Loading returns the values as stored (range checks belong to the controls that
// take them); saving writes them back in the file's order.

#include <QString>
#include <array>

namespace orvex {

// One favourite slot: the keyer settings stored by "MW". A slot whose speed is 0 is empty.
struct TFavorite {
    int Mode = 0;       // ModeSw item
    int Speed = 0;      // Speed position; 0 marks an empty slot
    int Ratio = 0;      // Ratio list index
    int DotSpace = 5;   // DotSpace list index
    int DashSpace = 5;  // DashSpace list index
    bool Reverse = false;

    friend bool operator==(const TFavorite&, const TFavorite&) = default;
};

bool IsEmpty(const TFavorite& favorite);

inline constexpr int kFavoriteCount = 3;

// The window's position (section "Client"), read when the main window is created.
struct ClientPosition {
    int Left = 0;
    int Top = 0;

    friend bool operator==(const ClientPosition&, const ClientPosition&) = default;
};

struct MainSettings {
    // Client
    int Left = 0;
    int Top = 0;
    // TargetServer
    QString IP;
    QString Port = QStringLiteral("50004");
    QString ID;
    // ControlSw: caption and tick of the remote switches SW4 .. SW7
    std::array<QString, 4> SwLabel{QStringLiteral("SW4"), QStringLiteral("SW5"),
                                   QStringLiteral("SW6"), QStringLiteral("SW7")};
    std::array<bool, 4> Sw{false, false, false, false};
    // SideTone
    bool SideTone = true;                       // key "SW"
    QString Frequency = QStringLiteral("800");  // key "Freqency", Hz as text
    int Volume = 30;
    int SampleRate = 48000;
    // KeyPort/J2 and DashPort/J2: J2 bit numbers of the dot and dash contacts
    int DotIO = 3;
    int DashIO = 2;
    // ActiveTime/Time(S): seconds in the file, milliseconds here
    int ActiveTime = 5000;
    // KeyMode
    int Mode = 0;
    int Speed = 50;
    int Contact = 0;
    int Ratio = 0;
    int DotSpace = 5;
    int DashSpace = 5;
    bool Reverse = false;
    bool StereoPlug = true;  // written only while Mode is 0
    bool Local = true;
    bool KeyBoard = true;
    // Favorite1 .. Favorite3; read here, written only by SaveFavorite
    std::array<TFavorite, kFavoriteCount> FavoriteAry{};

    friend bool operator==(const MainSettings&, const MainSettings&) = default;
};

// Section "Client" only.
ClientPosition LoadClientPosition(const QString& path);

// Every key of the file, favourites included, with the defaults above for what is missing.
// ActiveTime is Time(S) x 1000; a Time(S) whose milliseconds do not fit in 32 bits gives the
// default 5000.
MainSettings LoadMainSettings(const QString& path);

// Writes every section but the favourites, in the file's order: Client, TargetServer, ControlSw,
// SideTone, KeyPort, DashPort, ActiveTime (ActiveTime / 1000, truncated), KeyMode ("StereoPlug"
// only when Mode is 0). Returns 0 when every key was written, -1 when any write failed.
int SaveMainSettings(const QString& path, const MainSettings& settings);

// Slot `slot` (1 .. 3) from section "Favorite<slot>"; an out-of-range slot gives an empty slot.
TFavorite LoadFavorite(const QString& path, int slot);

// Writes the six keys of slot `slot` (1 .. 3) to "Favorite<slot>" in the file's order.
// Returns 0, or -1 when a write failed or the slot number is out of range.
int SaveFavorite(const QString& path, int slot, const TFavorite& favorite);

}  // namespace orvex
