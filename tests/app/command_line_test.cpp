// The command line: options, their values, and what ends the program before it starts.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orvex {
namespace {

using Action = CommandLineResult::Action;

CommandLineResult Parse(QStringList args) {
    args.prepend(QStringLiteral("/usr/bin/orvex"));
    return ParseCommandLine(args);
}

TEST(CommandLine, NoOptionRunsWithTheOrdinaryDefaults) {
    const CommandLineResult r = Parse({});
    EXPECT_EQ(r.action, Action::Run);
    EXPECT_TRUE(r.options.configDir.isEmpty());
    EXPECT_FALSE(r.options.virtualBoard);
    EXPECT_TRUE(r.options.paddleScript.isEmpty());
    EXPECT_TRUE(r.options.screenshotDir.isEmpty());
    EXPECT_FALSE(r.options.connectAtStart);
    EXPECT_FALSE(r.options.sidetoneOutput.has_value());
    EXPECT_FALSE(r.options.sidetoneLatency.has_value());
    EXPECT_FALSE(r.options.sidetoneRiseFall.has_value());
    EXPECT_FALSE(r.options.sidetoneStats);
}

TEST(CommandLine, SidetoneOptionsOverrideTheSettingsFileForOneRun) {
    const CommandLineResult r = Parse({"--sidetone-output", "jack", "--sidetone-latency=32",
                                       "--sidetone-rise-fall", "5", "--sidetone-stats"});
    ASSERT_EQ(r.action, Action::Run) << qPrintable(r.text);
    EXPECT_EQ(r.options.sidetoneOutput, QStringLiteral("jack"));
    EXPECT_EQ(r.options.sidetoneLatency, 32);
    EXPECT_EQ(r.options.sidetoneRiseFall, 5);
    EXPECT_TRUE(r.options.sidetoneStats);
    // An empty output name is the automatic choice, not an error.
    EXPECT_EQ(Parse({"--sidetone-output="}).options.sidetoneOutput, QString());
}

TEST(CommandLine, LoggerListenersOverrideTheSettingsFileForOneRun) {
    const CommandLineResult r = Parse({"--cwdaemon", "6790", "--rigctld=[::1]:4533"});
    ASSERT_EQ(r.action, Action::Run) << qPrintable(r.text);
    EXPECT_EQ(r.options.cwdaemon, QStringLiteral("6790"));
    EXPECT_EQ(r.options.rigctld, QStringLiteral("[::1]:4533"));
    const CommandLineResult none = Parse({});
    EXPECT_FALSE(none.options.cwdaemon.has_value());
    EXPECT_FALSE(none.options.rigctld.has_value());
}

TEST(CommandLine, OptionsAndTheirValues) {
    const CommandLineResult r =
        Parse({"--config-dir", "/tmp/a b", "--virtual-board", "--paddle-script=k.txt",
               "--screenshot", "shots", "--connect-at-start"});
    ASSERT_EQ(r.action, Action::Run) << qPrintable(r.text);
    EXPECT_EQ(r.options.configDir, "/tmp/a b");
    EXPECT_TRUE(r.options.virtualBoard);
    EXPECT_EQ(r.options.paddleScript, "k.txt");
    EXPECT_EQ(r.options.screenshotDir, "shots");
    EXPECT_TRUE(r.options.connectAtStart);
}

TEST(CommandLine, PaddleScriptImpliesNothingElse) {
    const CommandLineResult r = Parse({"--paddle-script", "k.txt"});
    ASSERT_EQ(r.action, Action::Run);
    EXPECT_FALSE(r.options.virtualBoard);
    EXPECT_EQ(r.options.paddleScript, "k.txt");
}

TEST(CommandLine, HelpVersionAndErrors) {
    const struct {
        QStringList args;
        Action action;
        const char* text;  // part of the answer
    } cases[] = {
        {{"--help"}, Action::ExitOk, "Usage: orvex [options]"},
        {{"-h"}, Action::ExitOk, "--config-dir <DIR>"},
        {{"--version"}, Action::ExitOk, "orvex " ORVEX_VERSION "\n"},
        {{"-v"}, Action::ExitOk, "orvex " ORVEX_VERSION "\n"},
        // Help wins over a bad argument elsewhere on the line.
        {{"--bogus", "--help"}, Action::ExitOk, "Usage: orvex"},
        {{"--bogus"}, Action::ExitError, "Unknown option 'bogus'"},
        {{"--config-dir"}, Action::ExitError, "Missing value after '--config-dir'"},
        {{"--config-dir="}, Action::ExitError, "--config-dir needs a folder"},
        {{"file.txt"}, Action::ExitError, "unexpected argument 'file.txt'"},
        {{"--sidetone-latency", "8"}, Action::ExitError, "--sidetone-latency takes a whole"},
        {{"--sidetone-latency", "64k"}, Action::ExitError, "from 16 to 8192"},
        {{"--sidetone-rise-fall", "11"}, Action::ExitError, "--sidetone-rise-fall takes"},
        {{"--cwdaemon", "70000"}, Action::ExitError, "--cwdaemon takes [ADDR:]PORT"},
        {{"--rigctld", "host:"}, Action::ExitError, "--rigctld takes [ADDR:]PORT"},
        {{"--rigctld="}, Action::ExitError, "--rigctld takes [ADDR:]PORT: empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const CommandLineResult r = Parse(c.args);
        EXPECT_EQ(r.action, c.action);
        EXPECT_TRUE(r.text.contains(QLatin1String(c.text))) << qPrintable(r.text);
    }
}

TEST(CommandLine, RefusalsStayInEnglishWithTheUsageLineUnderQtsJapanese) {
    // The program installs Qt's Japanese texts for its windows; the parser's own error texts
    // follow them, and a refusal then mixed two languages on the terminal.
    QTranslator japanese;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    ASSERT_TRUE(japanese.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"),
                              QStringLiteral("_"), folder))
        << "qtbase_ja.qm missing (package qt6-translations-l10n)";
    ASSERT_TRUE(QCoreApplication::installTranslator(&japanese));
    const struct {
        QStringList args;
        const char* text;
    } cases[] = {
        {{"--bogus"}, "orvex: Unknown option 'bogus'.\n"},
        {{"--virtual-board", "--config-dir"}, "orvex: Missing value after '--config-dir'.\n"},
        {{"extra"}, "orvex: unexpected argument 'extra'\n"},
        {{"--config-dir="}, "orvex: --config-dir needs a folder\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const CommandLineResult r = Parse(c.args);
        EXPECT_EQ(r.action, Action::ExitError);
        EXPECT_EQ(r.text,
                  QLatin1String(c.text) + QLatin1String("Usage: orvex [options]\n"
                                                        "Try 'orvex --help' for the options.\n"));
    }
    QCoreApplication::removeTranslator(&japanese);
}

TEST(CommandLine, TestAndScriptOptionsStayOutOfTheHelp) {
    const QString help = Parse({"--help"}).text;
    for (const char* shown : {"--config-dir", "--virtual-board", "--paddle-script", "--version",
                              "--sidetone-output", "--sidetone-latency", "--sidetone-rise-fall",
                              "--sidetone-stats", "--cwdaemon", "--rigctld"})
        EXPECT_TRUE(help.contains(QLatin1String(shown))) << shown;
    for (const char* hidden : {"--screenshot", "--connect-at-start"})
        EXPECT_FALSE(help.contains(QLatin1String(hidden))) << hidden;
}

}  // namespace
}  // namespace orvex
