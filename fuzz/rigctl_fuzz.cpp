// Any bytes from a rigctld client, cut into lines as the listener cuts them, through one
// session (RigctlSession::Handle), with the live values taken from the input too.
//
//   [live: wpm byte] [live: ptt byte] [bytes ..., split at '\n']
//
// Must hold for every line:
//   - an empty line gets no answer, every other line exactly one, ending with a newline and
//     holding "RPRT n" or values; an unknown command is "RPRT -11";
//   - a send_morse's text is the rest of its line, never longer; a speed is positive;
//   - quit always answers "RPRT 0".

#include <QList>
#include <cstdint>

#include "domain/logger/rigctl_session.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    orvex::RigLive live;
    live.wpm = data[0];
    live.ptt = (data[1] & 1) != 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2),
                           static_cast<qsizetype>(size - 2));
    orvex::RigctlSession session;
    for (const QByteArray& line : bytes.split('\n')) {
        const orvex::RigctlStep step = session.Handle(line, live);
        // Blank: nothing but an extended-form mark, blanks and tabs, and CRs at the end.
        QByteArrayView rest(line);
        while (!rest.isEmpty() && rest.back() == '\r') rest.chop(1);
        if (!rest.isEmpty() &&
            (rest[0] == '+' || rest[0] == ';' || rest[0] == '|' || rest[0] == ','))
            rest = rest.sliced(1);
        while (!rest.isEmpty() && (rest[0] == ' ' || rest[0] == '\t')) rest = rest.sliced(1);
        const bool blank = rest.isEmpty();
        if (blank) {
            FUZZ_CHECK(step.reply.isEmpty());
            continue;
        }
        FUZZ_CHECK(!step.reply.isEmpty() && step.reply.endsWith('\n'));
        FUZZ_CHECK(step.text.size() <= line.size());
        switch (step.action) {
            case orvex::RigctlStep::Action::SetSpeed:
                FUZZ_CHECK(step.value > 0);
                break;
            case orvex::RigctlStep::Action::Quit:
                FUZZ_CHECK(step.reply == "RPRT 0\n");
                break;
            default:
                break;
        }
    }
    return 0;
}
