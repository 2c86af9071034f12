#pragma once
// Starting Orvex where no window system answers (a server, a remote shell, a service) makes Qt
// end the program with an abort (exit code 134) and advice to reinstall the application, which
// sends an operator the wrong way. Around the construction of the application object, these
// two calls turn that one case into one line on standard error and exit code 1.

namespace orvex {

// The line printed when no display is found.
inline constexpr char kNoDisplayLine[] =
    "orvex: no display found (nothing answers at DISPLAY or WAYLAND_DISPLAY); "
    "on a machine without one, run it as: xvfb-run orvex\n";

// Before the QApplication is built: from here until DisplayFound(), Qt's fatal message (the
// platform plugin could not start) prints kNoDisplayLine and ends the process with 1, and Qt's
// other messages are held back so that the operator sees that one line only.
void ExitCleanlyWithoutDisplay();

// After the QApplication is built: Qt's messages go their usual way again, the held-back ones
// first.
void DisplayFound();

}  // namespace orvex
