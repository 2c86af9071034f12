#pragma once
// "OrvexExtra.ini": Orvex's own settings, the ones the three window files have no key for. It
// lives beside them, in the same folder, and is replaced atomically like them. The three window
// files never carry these keys, so they keep exactly their own keys and order.
//
//   [Sidetone]
//   Output=            "" automatic (a running JACK server, else the default sound device),
//                      "jack", "default", or a sound device's name
//   LatencyFrames=64   block size asked of the sound device, 16..8192 frames
//   RiseFallMs=0       raised-cosine rise and fall of each edge, 0..10 ms (0: none)
//   [Loggers]
//   Cwdaemon=          "" off, else [ADDR:]PORT of the cwdaemon-compatible listener (6789)
//   Rigctld=           "" off, else [ADDR:]PORT of the rigctld-compatible listener (4532)
//
//   [ReceiveAudio]     the station's receive audio, played beside the sidetone
//   Enabled=1          ask for it when the station offers it
//   Volume=70          0..100
//   MuteWhileKeying=1  silent from each own key-down until HangMs after the key-up, both moved
//                      by the time the own signal takes to come back
//   HangMs=200         0..2000

#include <QString>
#include <QStringList>

namespace orvex {

inline constexpr char kExtraIniFileName[] = "OrvexExtra.ini";

struct ExtraSettings {
    QString Output;
    int LatencyFrames = 64;
    int RiseFallMs = 0;
    bool ReceiveEnabled = true;
    int ReceiveVolume = 70;
    bool ReceiveMuteWhileKeying = true;
    int ReceiveHangMs = 200;
    QString Cwdaemon;
    QString Rigctld;

    friend bool operator==(const ExtraSettings&, const ExtraSettings&) = default;
};

inline constexpr int kMinLatencyFrames = 16;
inline constexpr int kMaxLatencyFrames = 8192;
inline constexpr int kMaxRiseFallMs = 10;
inline constexpr int kMaxReceiveHangMs = 2000;

// The file's values; a missing file or key gives the default, and so does a value that is not a
// whole number in its range, with one line for `problems` saying so (without the program's
// name: "OrvexExtra.ini: [Sidetone] LatencyFrames=99999 is not a whole number from 16 to 8192;
// 64 used").
ExtraSettings LoadExtraSettings(const QString& path, QStringList* problems = nullptr);

// Writes every key, in the order above, replacing the file atomically. 0 on success, -1 when
// the file could not be written (also reported to the save-failure handler).
int SaveExtraSettings(const QString& path, const ExtraSettings& settings);

// At start: writes the defaults when there is no such file yet, so that the operator finds
// every key to edit. Quiet when the folder cannot be written (the defaults then simply hold).
// True when it wrote the file.
bool CreateExtraSettingsIfMissing(const QString& path);

}  // namespace orvex
