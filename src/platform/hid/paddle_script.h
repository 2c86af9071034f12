#pragma once
// Paddle scripts for the virtual board: one step per line, "<ms> <J2 in hex>", meaning "from
// that many milliseconds after the board's first port report on, J2 reads this byte". "#" starts
// a comment; blank lines are allowed. Times may repeat but never go back.
//
//   # a dot on J2 bit 0 (contacts are active low; 0x0F is all open)
//   1000 0E
//   1060 0F

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace orvex {

struct PaddleStep {
    std::int64_t atMs = 0;
    std::uint8_t j2 = 0x0F;
};

struct PaddleScript {
    std::vector<PaddleStep> steps;
    QStringList errors;  // "line N: what is wrong"; a script with errors is not to be used
    bool ok() const { return errors.isEmpty(); }
};

// Errors quote the offending text escaped (QuotedScriptText): a script is any file the operator
// names, and its bytes must not reach the terminal as they are.
PaddleScript ParsePaddleScriptBytes(QByteArrayView text);
PaddleScript ParsePaddleScript(const QString& text);
// Reads and parses a file; an unreadable file is one error saying why (the caller names the
// file, once).
PaddleScript LoadPaddleScript(const QString& path);
// Why `path` cannot be read, in English whatever the locale ("no such file or directory").
QString CannotReadReason(const QString& path);

// `bytes` between double quotes for a message: printable ASCII as it is ("\"" and "\\" escaped
// with a backslash), every other byte as \xNN; at most 80 characters between the quotes (an
// escape is never split), followed by "..." when the text was cut.
QString QuotedScriptText(QByteArrayView bytes);

// The J2 byte the script gives `elapsedMs` after its start: the last step whose time has come,
// 0x0F (all contacts open) before the first.
std::uint8_t PaddleScriptJ2(const std::vector<PaddleStep>& steps, std::int64_t elapsedMs);

}  // namespace orvex
