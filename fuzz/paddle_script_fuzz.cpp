// The paddle script parser, on any bytes (the script is any file the operator names). Must hold:
//   - the steps are in time order, each at most ten days in, and one per good line;
//   - every error names its line and is printable ASCII, with any quoted text at most 80
//     characters between its quotes, so nothing from the file reaches the terminal raw;
//   - good lines plus bad lines never exceed the lines that are not blank or comments;
//   - the J2 lookup gives each step's byte at its time (the last of several at one time), 0x0F
//     before the first.

#include <QByteArray>
#include <QRegularExpression>
#include <cstdint>

#include "fuzz_check.h"
#include "platform/hid/paddle_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const QByteArrayView text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const orvex::PaddleScript script = orvex::ParsePaddleScriptBytes(text);

    constexpr std::int64_t kTenDaysMs = 864'000'000;
    std::int64_t last = 0;
    for (const orvex::PaddleStep& step : script.steps) {
        FUZZ_CHECK(step.atMs >= last);
        FUZZ_CHECK(step.atMs <= kTenDaysMs);
        last = step.atMs;
    }

    int meaningfulLines = 0;
    int lines = 0;
    for (QByteArrayView line : QByteArray::fromRawData(text.data(), text.size()).split('\n')) {
        ++lines;
        if (const qsizetype hash = line.indexOf('#'); hash >= 0) line = line.first(hash);
        bool blank = true;
        for (char c : line)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') blank = false;
        if (!blank) ++meaningfulLines;
    }
    FUZZ_CHECK(static_cast<int>(script.steps.size()) + script.errors.size() <= meaningfulLines);

    static const QRegularExpression lineNumber(QStringLiteral("^line ([0-9]+): "));
    static const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    for (const QString& error : script.errors) {
        for (QChar c : error) FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() < 0x7F);
        const QRegularExpressionMatch m = lineNumber.match(error);
        FUZZ_CHECK(m.hasMatch());
        const int n = m.captured(1).toInt();
        FUZZ_CHECK(n >= 1 && n <= lines);
        FUZZ_CHECK(error.size() <= 200);
        for (auto it = quoted.globalMatch(error); it.hasNext();)
            FUZZ_CHECK(it.next().captured(1).size() <= 80);
    }

    FUZZ_CHECK(orvex::PaddleScriptJ2(script.steps, -1) == 0x0F);
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const bool lastAtItsTime =
            i + 1 == script.steps.size() || script.steps[i + 1].atMs != script.steps[i].atMs;
        if (lastAtItsTime)
            FUZZ_CHECK(orvex::PaddleScriptJ2(script.steps, script.steps[i].atMs) ==
                       script.steps[i].j2);
    }
    return 0;
}
