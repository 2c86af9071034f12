#include "domain/logger/rigctl_session.h"

#include <QList>
#include <cmath>

namespace orvex {
namespace {

struct Command {
    char shortName;    // 0: long name only
    const char* name;  // the long name, as the extended form echoes it
    enum Kind {
        SendMorse,
        StopMorse,
        WaitMorse,
        ChkVfo,
        DumpState,
        SetLevel,
        GetLevel,
        SetPtt,
        GetPtt,
        SetMode,
        GetMode,
        SetFreq,
        GetFreq,
        SetVfo,
        GetVfo,
        GetSplit,
        GetPowerstat,
        Quit,
    } kind;
};

constexpr Command kCommands[] = {
    {'b', "send_morse", Command::SendMorse},
    {0, "stop_morse", Command::StopMorse},
    {0, "wait_morse", Command::WaitMorse},
    {0, "chk_vfo", Command::ChkVfo},
    {0, "dump_state", Command::DumpState},
    {'L', "set_level", Command::SetLevel},
    {'l', "get_level", Command::GetLevel},
    {'T', "set_ptt", Command::SetPtt},
    {'t', "get_ptt", Command::GetPtt},
    {'M', "set_mode", Command::SetMode},
    {'m', "get_mode", Command::GetMode},
    {'F', "set_freq", Command::SetFreq},
    {'f', "get_freq", Command::GetFreq},
    {'V', "set_vfo", Command::SetVfo},
    {'v', "get_vfo", Command::GetVfo},
    {'s', "get_split_vfo", Command::GetSplit},
    {0, "get_powerstat", Command::GetPowerstat},
    {'q', "quit", Command::Quit},
    {'Q', "quit", Command::Quit},
};

const Command* Find(QByteArrayView name, bool isLong) {
    for (const Command& c : kCommands) {
        if (isLong ? name == QByteArrayView(c.name) : (name.size() == 1 && name[0] == c.shortName))
            return &c;
    }
    return nullptr;
}

QList<QByteArrayView> Words(QByteArrayView s) {
    QList<QByteArrayView> words;
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        const qsizetype start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) words.append(s.sliced(start, i - start));
    }
    return words;
}

bool ParseInt(QByteArrayView s, int& out) {
    bool ok = false;
    const int v = QByteArray(s.data(), s.size()).toInt(&ok);
    if (ok) out = v;
    return ok;
}

// The answer in either form. `values` are (label, value) pairs; the plain form shows only the
// values, the extended form "label: value" (a bare value when the label is empty).
class Answer {
public:
    Answer(char sep, const char* name, QByteArrayView args) : sep_(sep) {
        if (sep_ == 0) return;
        out_ = name;
        out_ += ':';
        if (!args.isEmpty()) {
            out_ += ' ';
            out_ += args;
        }
        out_ += sep_;
    }
    void Value(const char* label, const QByteArray& value) {
        if (sep_ != 0 && label[0] != 0) {
            out_ += label;
            out_ += ": ";
        }
        out_ += value;
        out_ += sep_ == 0 ? '\n' : sep_;
    }
    // A get in the plain form ends with its values; every other answer with "RPRT n".
    QByteArray Done(int code, bool hasValues) {
        if (sep_ == 0 && hasValues && code == kRigOk) return out_;
        out_ += "RPRT " + QByteArray::number(code) + '\n';
        return out_;
    }

private:
    char sep_;
    QByteArray out_;
};

QByteArray Rprt(char sep, const char* name, QByteArrayView args, int code) {
    return Answer(sep, name, args).Done(code, false);
}

}  // namespace

RigctlStep RigctlSession::Handle(QByteArrayView line, const RigLive& live) {
    RigctlStep step;
    while (!line.isEmpty() && (line.back() == '\r' || line.back() == '\n')) line.chop(1);
    char sep = 0;
    if (!line.isEmpty() && (line[0] == '+' || line[0] == ';' || line[0] == '|' || line[0] == ',')) {
        sep = line[0] == '+' ? '\n' : line[0];
        line = line.sliced(1);
    }
    while (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) line = line.sliced(1);
    if (line.isEmpty()) return step;  // an empty line is not a command: no answer

    const bool isLong = line[0] == '\\';
    qsizetype end = 1;
    if (isLong)
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    const QByteArrayView name = isLong ? line.sliced(1, end - 1) : line.first(1);
    const QByteArrayView rest = line.sliced(end);
    const Command* cmd = Find(name, isLong);
    if (cmd == nullptr) {
        step.reply = "RPRT -11\n";
        return step;
    }
    const QList<QByteArrayView> args = Words(rest);
    const QByteArray argText = QByteArray(rest.data(), rest.size()).trimmed();

    switch (cmd->kind) {
        case Command::SendMorse: {
            // The text is the rest of the line after the one blank that ends the command.
            const QByteArrayView text = rest.isEmpty() ? rest : rest.sliced(1);
            step.action = RigctlStep::Action::SendMorse;
            step.text = QString::fromLatin1(text);
            // rigctld echoes the text with the blank before it: "send_morse:  TEXT".
            step.reply = Rprt(sep, cmd->name, rest, kRigOk);
            return step;
        }
        case Command::StopMorse:
            step.action = RigctlStep::Action::StopMorse;
            step.reply = Rprt(sep, cmd->name, {}, kRigOk);
            return step;
        case Command::WaitMorse:
            step.action = RigctlStep::Action::WaitMorse;
            step.reply = Rprt(sep, cmd->name, {}, kRigOk);
            return step;
        case Command::ChkVfo:
            step.reply = sep != 0 ? QByteArray("ChkVFO: 0\n") : QByteArray("0\n");
            return step;
        case Command::DumpState:
            step.reply = DumpState();
            return step;
        case Command::SetLevel: {
            int wpm = 0;
            if (!args.isEmpty() && args[0] != QByteArrayView("KEYSPD")) {
                step.reply = Rprt(sep, cmd->name, argText, kRigNotAvailable);
                return step;
            }
            if (args.size() < 2 || !ParseInt(args[1], wpm) || wpm <= 0) {
                step.reply = Rprt(sep, cmd->name, argText, kRigInvalid);
                return step;
            }
            step.action = RigctlStep::Action::SetSpeed;
            step.value = wpm;
            step.reply = Rprt(sep, cmd->name, argText, kRigOk);
            return step;
        }
        case Command::GetLevel: {
            Answer a(sep, cmd->name, argText);
            if (args.isEmpty()) {
                step.reply = a.Done(kRigInvalid, false);
                return step;
            }
            if (args[0] != QByteArrayView("KEYSPD")) {
                step.reply = a.Done(kRigNotAvailable, false);
                return step;
            }
            a.Value("", QByteArray::number(live.wpm));
            step.reply = a.Done(kRigOk, true);
            return step;
        }
        case Command::SetPtt: {
            int on = 0;
            if (args.isEmpty() || !ParseInt(args[0], on)) {
                step.reply = Rprt(sep, cmd->name, argText, kRigInvalid);
                return step;
            }
            // Orvex keys the transmitter itself; a PTT of its own is not there to switch.
            step.reply = Rprt(sep, cmd->name, argText, kRigOk);
            return step;
        }
        case Command::GetPtt: {
            Answer a(sep, cmd->name, {});
            a.Value("PTT", live.ptt ? "1" : "0");
            step.reply = a.Done(kRigOk, true);
            return step;
        }
        case Command::SetMode: {
            if (args.isEmpty()) {
                step.reply = Rprt(sep, cmd->name, argText, kRigInvalid);
                return step;
            }
            int pb = 0;
            if (args.size() >= 2 && ParseInt(args[1], pb) && pb > 0) passband_ = pb;
            // The mode stays CW: Orvex keys nothing else.
            step.reply = Rprt(sep, cmd->name, argText, kRigOk);
            return step;
        }
        case Command::GetMode: {
            Answer a(sep, cmd->name, {});
            a.Value("Mode", "CW");
            a.Value("Passband", QByteArray::number(passband_));
            step.reply = a.Done(kRigOk, true);
            return step;
        }
        case Command::SetFreq: {
            bool ok = false;
            const double f =
                args.isEmpty() ? 0 : QByteArray(args[0].data(), args[0].size()).toDouble(&ok);
            if (!ok || !std::isfinite(f) || f < 0 || f > 1e12) {
                step.reply = Rprt(sep, cmd->name, argText, kRigInvalid);
                return step;
            }
            freq_ = f;
            step.reply = Rprt(sep, cmd->name, argText, kRigOk);
            return step;
        }
        case Command::GetFreq: {
            Answer a(sep, cmd->name, {});
            a.Value("Frequency", QByteArray::number(static_cast<qint64>(std::llround(freq_))));
            step.reply = a.Done(kRigOk, true);
            return step;
        }
        case Command::SetVfo:
            if (args.isEmpty() || args[0].size() > 16) {
                step.reply = Rprt(sep, cmd->name, argText, kRigInvalid);
                return step;
            }
            vfo_ = args[0].toByteArray();
            step.reply = Rprt(sep, cmd->name, argText, kRigOk);
            return step;
        case Command::GetVfo: {
            Answer a(sep, cmd->name, {});
            a.Value("VFO", vfo_);
            step.reply = a.Done(kRigOk, true);
            return step;
        }
        case Command::GetSplit: {
            Answer a(sep, cmd->name, {});
            a.Value("Split", "0");
            a.Value("TX VFO", "VFOA");
            step.reply = a.Done(kRigOk, true);
            return step;
        }
        case Command::GetPowerstat: {
            Answer a(sep, cmd->name, {});
            a.Value("Power Status", "1");
            step.reply = a.Done(kRigOk, true);
            return step;
        }
        case Command::Quit:
            step.action = RigctlStep::Action::Quit;
            step.reply = "RPRT 0\n";
            return step;
    }
    return step;
}

QByteArray RigctlSession::DumpState() {
    // rigctld's own layout: protocol version, rig model, ITU region, the receive and transmit
    // ranges (each list ended by a line of zeros), tuning steps, filters, the limits, the
    // capability masks, then key=value lines and "done". The ranges are the whole HF to UHF
    // span in every mode, as a rig without limits of its own.
    static const char kState[] =
        "1\n"
        "1\n"
        "0\n"
        "150000.000000 1500000000.000000 0x1ff -1 -1 0x77e00007 0xf\n"
        "0 0 0 0 0 0 0\n"
        "150000.000000 1500000000.000000 0x1ff 5000 100000 0x77e00007 0xf\n"
        "0 0 0 0 0 0 0\n"
        "0x1ff 1\n"
        "0x1ff 0\n"
        "0 0\n"
        "0x2 500\n"
        "0x2 2400\n"
        "0x2 50\n"
        "0x2 0\n"
        "0 0\n"
        "9990\n"
        "9990\n"
        "10000\n"
        "0\n"
        "10 \n"
        "10 20 30 \n"
        // functions, then levels (KEYSPD only, bit 14), then parameters: get, set.
        "0x0\n"
        "0x0\n"
        "0x4000\n"
        "0x4000\n"
        "0x0\n"
        "0x0\n"
        "vfo_ops=0x0\n"
        "ptt_type=0x0\n"
        "targetable_vfo=0x0\n"
        "has_set_vfo=1\n"
        "has_get_vfo=1\n"
        "has_set_freq=1\n"
        "has_get_freq=1\n"
        "has_set_conf=0\n"
        "has_get_conf=0\n"
        "has_power2mW=0\n"
        "has_mW2power=0\n"
        "timeout=0\n"
        "rig_model=1\n"
        "done\n";
    return QByteArray(kState);
}

}  // namespace orvex
