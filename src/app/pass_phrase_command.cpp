#include "app/pass_phrase_command.h"

#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <iostream>
#include <string>

#include "domain/files/settings_folder.h"
#include "domain/link/pass_phrase_file.h"

namespace orvex {

namespace {

std::string ReadLineQuietly() {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fputs("pass phrase: ", stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int SetPassPhraseCommand(int argc, char** argv, const QString& configDir) {
    // The settings folder rule looks at the executable's folder.
    QCoreApplication app(argc, argv);
    const QString folder = SettingsFolder(configDir);
    QDir().mkpath(folder);
    const QString path = IniFilename(folder, QLatin1String(link::kLinkKeyFileName));
    const std::string phrase = ReadLineQuietly();
    std::string error;
    if (!link::WritePassPhraseFile(path.toStdString(), phrase, &error)) {
        std::fprintf(stderr, "orvex: pass phrase not kept in %s: %s\n", qPrintable(path),
                     error.c_str());
        return 1;
    }
    std::fprintf(stdout, "pass phrase kept in %s\n", qPrintable(path));
    return 0;
}

}  // namespace orvex
