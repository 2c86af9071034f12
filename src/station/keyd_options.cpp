#include "station/keyd_options.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cmath>
#include <cstring>

namespace orvex::station {

namespace {

QCommandLineOption Option(const char* name, const char* help, const char* value = nullptr,
                          const char* defaultValue = nullptr) {
    QCommandLineOption o(QString::fromLatin1(name), QString::fromUtf8(help));
    if (value) o.setValueName(QString::fromLatin1(value));
    if (defaultValue) o.setDefaultValue(QString::fromLatin1(defaultValue));
    return o;
}

// A time in milliseconds (decimals allowed) within [low, high].
bool Millis(const QString& text, double low, double high, std::int64_t* ns) {
    bool ok = false;
    const double ms = text.toDouble(&ok);
    if (!ok || !std::isfinite(ms) || ms < low || ms > high) return false;
    *ns = static_cast<std::int64_t>(std::llround(ms * static_cast<double>(kNsPerMs)));
    return true;
}

}  // namespace

bool ParseListen(const QString& text, Endpoint* endpoint) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok, 10);
    if (!ok || port > 65535) return false;
    const QByteArray h = host.toLatin1();
    Endpoint e;
    if (inet_pton(AF_INET, h.constData(), e.address.data()) == 1) {
        e.family = AF_INET;
    } else if (inet_pton(AF_INET6, h.constData(), e.address.data()) == 1) {
        e.family = AF_INET6;
    } else {
        return false;
    }
    e.port = static_cast<std::uint16_t>(port);
    *endpoint = e;
    return true;
}

void AddKeydOptions(QCommandLineParser& parser) {
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        Option("listen", "UDP address and port (default 127.0.0.1:50004; port 0 picks one).",
               "ADDR:PORT", "127.0.0.1:50004"),
        Option("id", "Admit this ID (repeatable). Without any, every ID is admitted.", "ID"),
        Option("silent", "Never answer an ID."),
        Option("key-file",
               "Admit only a client that proves the pass phrase on this file's first line "
               "(the extended link, authenticated); everything else is answered STOP.",
               "FILE"),
        Option("port-file",
               "Once listening, write the UDP port bound (a number and a newline) to FILE, "
               "replacing it atomically.",
               "FILE"),
        Option("rx-audio",
               "Capture the rig's receive audio from this JACK port (system:capture_1), or with "
               "alsa:NAME from the ALSA input named NAME, or else the first whose name contains "
               "it (alsa:pipewire, alsa:hw:1,0), and send it, Opus-encoded, to the admitted "
               "client that asks for it.",
               "PORT|alsa:NAME"),
        Option("rx-audio-server", "The JACK server of --rx-audio (default: the default server).",
               "NAME"),
        Option("rx-audio-frame", "Receive audio frame in ms: 2.5, 5, 10 or 20 (default 5).", "MS",
               "5"),
        Option("record",
               "Write one CSV line per status byte of the admitted client: arrival time in µs "
               "since the start, byte.",
               "FILE"),
        Option("edge-log",
               "Write one CSV line per line change played: scheduled and actual time "
               "(CLOCK_MONOTONIC ns, the actual one after the outputs were written), key, PTT, "
               "cause.",
               "FILE"),
        Option("serial", "Key the DTR/RTS lines of this serial port.", "DEVICE"),
        Option("key-line", "Line that carries the key: dtr or rts (default dtr).", "LINE", "dtr"),
        Option("ptt-line", "Line that carries PTT: rts, dtr or none (default none).", "LINE",
               "none"),
        Option("key-polarity", "high: key down raises the line (default); low: key down drops it.",
               "POLARITY", "high"),
        Option("ptt-polarity", "high or low, as for the key (default high).", "POLARITY", "high"),
        Option("playout",
               "Playout delay in ms, or auto (adaptive). 0 plays every byte on arrival "
               "(default).",
               "MS|auto", "0"),
        Option("playout-floor", "Lowest adaptive playout delay in ms (default 5).", "MS", "5"),
        Option("playout-ceiling", "Highest adaptive playout delay in ms (default 150).", "MS",
               "150"),
        Option("tick", "The client's tick in ms (default: learned from the stream).", "MS"),
        Option("ptt-lead", "PTT on this many ms before the first key-down (default 0).", "MS", "0"),
        Option("ptt-tail", "PTT off this many ms after the last key-up (default 0).", "MS", "0"),
        Option("hold-timeout",
               "Release the key after this many ms without a status byte (default: the "
               "longest playout delay plus four ticks, at least 200).",
               "MS"),
        Option("max-keydown",
               "Release the key after this many seconds of continuous key-down, until the "
               "client sends a key-up (default 10; 0: no limit).",
               "S", "10"),
        Option("tune-switch",
               "Switch bit (4 to 7) that asks for a tune carrier; while it is held, "
               "--tune-max applies instead of --max-keydown (default: none).",
               "N"),
        Option("tune-max", "Longest tune carrier in seconds (default 30).", "S", "30"),
        Option("max-over",
               "Longest total key-down time of one over in seconds (default 0: no limit).", "S",
               "0"),
    });
}

Outcome ReadKeydOptions(const QCommandLineParser& p, KeydOptions* o, QStringList* warnings) {
    auto bad = [&](const char* option, const QString& why) {
        return Outcome::Failed(
            QStringLiteral("--%1 %2: %3")
                .arg(QLatin1String(option), p.value(QLatin1String(option)), why));
    };
    if (!ParseListen(p.value(QStringLiteral("listen")), &o->listen))
        return bad("listen", QStringLiteral("not ADDR:PORT with a literal address"));
    for (const QString& id : p.values(QStringLiteral("id")))
        o->gate.ids.push_back(id.toStdString());
    o->gate.silent = p.isSet(QStringLiteral("silent"));
    o->keyFilePath = p.value(QStringLiteral("key-file"));
    if (p.isSet(QStringLiteral("key-file")) && o->keyFilePath.isEmpty())
        return bad("key-file", QStringLiteral("a file name"));
    o->gate.authenticate = !o->keyFilePath.isEmpty();
    o->portFilePath = p.value(QStringLiteral("port-file"));
    if (p.isSet(QStringLiteral("port-file")) && o->portFilePath.isEmpty())
        return bad("port-file", QStringLiteral("a file name"));
    o->rxAudioSource = p.value(QStringLiteral("rx-audio"));
    if (p.isSet(QStringLiteral("rx-audio")) && o->rxAudioSource.isEmpty())
        return bad("rx-audio", QStringLiteral("a JACK port name"));
    o->rxAudioServer = p.value(QStringLiteral("rx-audio-server"));
    o->gate.audio = !o->rxAudioSource.isEmpty();
    {
        const QString frame = p.value(QStringLiteral("rx-audio-frame"));
        const struct {
            const char* text;
            int samples;
        } frames[] = {{"2.5", 120}, {"5", 240}, {"10", 480}, {"20", 960}};
        o->rxAudioFrameSamples = 0;
        for (const auto& f : frames)
            if (frame == QLatin1String(f.text)) o->rxAudioFrameSamples = f.samples;
        if (o->rxAudioFrameSamples == 0)
            return bad("rx-audio-frame", QStringLiteral("2.5, 5, 10 or 20"));
    }
    o->recordPath = p.value(QStringLiteral("record"));
    o->edgeLogPath = p.value(QStringLiteral("edge-log"));

    // Playout.
    const QString playout = p.value(QStringLiteral("playout"));
    if (playout == QLatin1String("auto")) {
        o->playout.adaptive = true;
    } else if (!Millis(playout, 0, 2000, &o->playout.fixedNs)) {
        return bad("playout", QStringLiteral("a delay from 0 to 2000 ms, or auto"));
    }
    if (!Millis(p.value(QStringLiteral("playout-floor")), 0, 2000, &o->playout.floorNs))
        return bad("playout-floor", QStringLiteral("from 0 to 2000 ms"));
    if (!Millis(p.value(QStringLiteral("playout-ceiling")), 1, 2000, &o->playout.ceilingNs))
        return bad("playout-ceiling", QStringLiteral("from 1 to 2000 ms"));
    if (o->playout.ceilingNs < o->playout.floorNs)
        return bad("playout-ceiling", QStringLiteral("below the floor"));
    if (p.isSet(QStringLiteral("tick")) &&
        !Millis(p.value(QStringLiteral("tick")), 0.5, 20, &o->playout.tickNs))
        return bad("tick", QStringLiteral("from 0.5 to 20 ms"));

    // Protection and PTT.
    if (!Millis(p.value(QStringLiteral("ptt-lead")), 0, 1000, &o->guard.pttLeadNs))
        return bad("ptt-lead", QStringLiteral("from 0 to 1000 ms"));
    if (!Millis(p.value(QStringLiteral("ptt-tail")), 0, 10000, &o->guard.pttTailNs))
        return bad("ptt-tail", QStringLiteral("from 0 to 10000 ms"));
    if (p.isSet(QStringLiteral("hold-timeout")) &&
        !Millis(p.value(QStringLiteral("hold-timeout")), 1, 60000, &o->guard.holdTimeoutNs))
        return bad("hold-timeout", QStringLiteral("from 1 to 60000 ms"));
    auto seconds = [&](const char* option, double high, std::int64_t* ns) {
        if (!Millis(p.value(QLatin1String(option)), 0, high * 1000, ns)) return false;
        *ns *= 1000;
        return true;
    };
    if (!seconds("max-keydown", 3600, &o->guard.maxKeydownNs))
        return bad("max-keydown", QStringLiteral("from 0 to 3600 s"));
    if (!seconds("tune-max", 3600, &o->guard.tuneMaxNs))
        return bad("tune-max", QStringLiteral("from 0 to 3600 s"));
    if (!seconds("max-over", 36000, &o->guard.maxOverNs))
        return bad("max-over", QStringLiteral("from 0 to 36000 s"));
    if (p.isSet(QStringLiteral("tune-switch"))) {
        bool ok = false;
        const int bit = p.value(QStringLiteral("tune-switch")).toInt(&ok);
        if (!ok || bit < 4 || bit > 7) return bad("tune-switch", QStringLiteral("from 4 to 7"));
        o->guard.tuneSwitch = bit;
    }

    // The lead must be covered by the playout delay: the key-down is known B in advance.
    const std::int64_t lowestDelay = o->playout.adaptive ? o->playout.floorNs : o->playout.fixedNs;
    if (o->guard.pttLeadNs > lowestDelay) {
        return Outcome::Failed(
            QStringLiteral(
                "--ptt-lead %1 ms cannot be honoured: PTT can only go on before a key-down "
                "the playout delay has announced. Give --playout %1 or more (or --playout "
                "auto with --playout-floor %1 or more).")
                .arg(static_cast<double>(o->guard.pttLeadNs) / static_cast<double>(kNsPerMs)));
    }
    const std::int64_t longestDelay =
        o->playout.adaptive ? o->playout.ceilingNs : o->playout.fixedNs;
    if (o->guard.holdTimeoutNs > 0 && o->guard.holdTimeoutNs <= longestDelay) {
        warnings->append(QStringLiteral(
            "--hold-timeout is not longer than the playout delay: the key may be released "
            "while its bytes are still waiting to be played"));
    }

    // Serial lines.
    o->serial = p.isSet(QStringLiteral("serial"));
    SerialSettings& s = o->serialSettings;
    s.device = p.value(QStringLiteral("serial")).toStdString();
    if (!ParseSerialLine(p.value(QStringLiteral("key-line")).toStdString(), &s.keyLine) ||
        s.keyLine == SerialLine::None)
        return bad("key-line", QStringLiteral("dtr or rts"));
    if (!ParseSerialLine(p.value(QStringLiteral("ptt-line")).toStdString(), &s.pttLine))
        return bad("ptt-line", QStringLiteral("rts, dtr or none"));
    if (s.pttLine == s.keyLine) return bad("ptt-line", QStringLiteral("the key's line"));
    for (auto [name, low] :
         {std::pair{"key-polarity", &s.keyActiveLow}, std::pair{"ptt-polarity", &s.pttActiveLow}}) {
        const QString v = p.value(QLatin1String(name));
        if (v != QLatin1String("high") && v != QLatin1String("low"))
            return bad(name, QStringLiteral("high or low"));
        *low = v == QLatin1String("low");
    }
    if (o->serial) {
        const std::string hazard = ParkingHazard(s);
        if (!hazard.empty()) warnings->append(QString::fromStdString(hazard));
    }
    o->pttShown = (o->serial && s.pttLine != SerialLine::None) || o->guard.pttLeadNs > 0 ||
                  o->guard.pttTailNs > 0;
    return Outcome::Done();
}

}  // namespace orvex::station
