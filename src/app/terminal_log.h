#pragma once
// What reaches the terminal from the engine and the platform: their operator's logging categories
// (engine/engine_log.h, and the hot threads' priorities in platform/realtime/realtime_log.h) carry
// whole lines for the operator, written here as they are, warnings to standard error and
// information to standard output. Every other message goes on to the handler installed before
// (Qt's own, "category: message"). Installed once by main() before anything logs.

namespace orvex {

void InstallTerminalLog();

}  // namespace orvex
