#pragma once
// `orvex --set-pass-phrase`: keeps the pass phrase of an authenticated station in
// "OrvexLink.key" in the settings folder, written owner-only. The phrase is read from standard
// input (without echo on a terminal), so it never appears on a command line or in a process
// list. Needs no display.

#include <QString>

namespace orvex {

// Returns the exit code: 0 when the file was written, 1 otherwise (one line on standard error).
int SetPassPhraseCommand(int argc, char** argv, const QString& configDir);

}  // namespace orvex
