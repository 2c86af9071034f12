#pragma once
// One client of Orvex's rigctld-compatible listener: its command lines in, the answers out.
//
// Called by the rigctld listener (control plane) for each complete line a client sent; pure, no
// socket, no clock. It knows the subset of Hamlib's rigctld protocol that Hamlib's own network
// rig (rigctl -m 2, and the loggers built on it) uses to open a rig and key Morse through it;
// what Orvex does with a line comes back as an action, and its answer as the exact bytes. The
// few values a logger may set that Orvex has no use for (frequency, VFO, passband) are kept
// here so that they read back as set.
//
// Forms: a plain line ("f", "\get_freq") is answered with bare values or "RPRT n"; a line that
// starts with '+' (or ';', '|', ',') is answered in the extended form: the command's long name
// and arguments, then labelled values, then "RPRT n", separated by a newline (or by that
// character). Commands the protocol has but Orvex cannot do answer "RPRT -11", as rigctld does
// for what a rig cannot do; a missing or malformed argument answers "RPRT -1".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace orvex {

// Error codes of the protocol's "RPRT n".
inline constexpr int kRigOk = 0;
inline constexpr int kRigInvalid = -1;        // an argument that is missing or malformed
inline constexpr int kRigNotAvailable = -11;  // a command this rig cannot do

// What the listener tells the session about Orvex at the moment of the line.
struct RigLive {
    int wpm = 24;      // the speed the main window shows, in wpm
    bool ptt = false;  // Orvex is keying (or holds) a logger's text
};

struct RigctlStep {
    enum class Action {
        None,       // answer `reply`, nothing else
        SendMorse,  // queue `text`, then answer `reply`
        StopMorse,  // key up, empty the queue, then answer `reply`
        WaitMorse,  // answer `reply` only once the queue has been keyed
        SetSpeed,   // move the speed to `value` wpm, then answer `reply`
        Quit,       // answer `reply`, then close the connection
    };
    Action action = Action::None;
    QString text;
    int value = 0;
    QByteArray reply;
};

class RigctlSession {
public:
    RigctlStep Handle(QByteArrayView line, const RigLive& live);

    // The answer to \dump_state, in the layout of rigctld 4.5 (protocol 1).
    static QByteArray DumpState();

private:
    double freq_ = 14000000.0;
    int passband_ = 500;
    QByteArray vfo_ = "VFOA";
};

}  // namespace orvex
