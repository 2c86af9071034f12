// The command line: options, their values, and what ends the program before it starts.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTranslator>

namespace orvex {
namespace {

using Action = CommandLineResult::Action;

// Puts a program path in front of the arguments, because the parser treats the first entry of the
// list as the program itself: an option placed there would be skipped, while the path is not
// reported as an unexpected argument. The list is taken by value, so the prepend leaves the
// callers' const tables untouched.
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
    // These three are optionals: no value means the option was not given, which a given but empty
    // value must stay distinct from.
    EXPECT_FALSE(r.options.sidetoneOutput.has_value());
    EXPECT_FALSE(r.options.sidetoneLatency.has_value());
    EXPECT_FALSE(r.options.sidetoneRiseFall.has_value());
    EXPECT_FALSE(r.options.sidetoneStats);
}

TEST(CommandLine, SidetoneOptionsOverrideTheSettingsFileForOneRun) {
    // Mixes the two spellings, value as the next argument and value after "=", so that both must
    // reach the same fields.
    const CommandLineResult r = Parse({"--sidetone-output", "jack", "--sidetone-latency=32",
                                       "--sidetone-rise-fall", "5", "--sidetone-stats"});
    ASSERT_EQ(r.action, Action::Run) << qPrintable(r.text);
    // An optional equals a plain value only when it holds one, so an option the parser dropped
    // fails here. The empty name at the end relies on this too: it must come back as a held empty
    // string, not as no value.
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
    // The list is already split into arguments, so the space inside the folder name must not break
    // it in two.
    EXPECT_EQ(r.options.configDir, "/tmp/a b");
    EXPECT_TRUE(r.options.virtualBoard);
    EXPECT_EQ(r.options.paddleScript, "k.txt");
    EXPECT_EQ(r.options.screenshotDir, "shots");
    EXPECT_TRUE(r.options.connectAtStart);
}

TEST(CommandLine, PaddleScriptImpliesNothingElse) {
    const CommandLineResult r = Parse({"--paddle-script", "k.txt"});
    ASSERT_EQ(r.action, Action::Run);
    // The script alone leaves the virtual board off; code that needs both has to check both
    // fields.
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
        {{"--sidetone-latency", "5"},
         "orvex: --sidetone-latency takes a whole number from 16 to 8192\n"},
        {{"--sidetone-rise-fall", "11"},
         "orvex: --sidetone-rise-fall takes a whole number from 0 to 10\n"},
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

TEST(CommandLine, AConfigDirThatIsAFileIsRefusedAtStart) {
    // Accepted, it took no settings file and every setting was lost at exit.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const CommandLineResult r = Parse({"--config-dir", file.fileName()});
    EXPECT_EQ(r.action, Action::ExitError);
    EXPECT_TRUE(r.text.startsWith(
        QStringLiteral("orvex: --config-dir %1 is not a folder\nUsage: orvex [options]\n")
            .arg(file.fileName())))
        << qPrintable(r.text);
    // A folder that does not exist yet is made at start, as before.
    QTemporaryDir dir;
    EXPECT_EQ(Parse({"--config-dir", dir.filePath(QStringLiteral("new"))}).action, Action::Run);
}

TEST(CommandLine, QtsOwnOptionsAreSetAsideBeforeTheLineIsJudged) {
    const struct {
        QStringList args;
        QStringList left;
    } cases[] = {
        {{"-platform", "offscreen", "--virtual-board"}, {"--virtual-board"}},
        {{"--platform", "xcb", "-display", ":1", "-reverse"}, {}},
        {{"-style=fusion", "-stylesheet", "a.qss", "--bogus"}, {"--bogus"}},
        {{"-qwindowgeometry", "100x100", "--config-dir", "d"}, {"--config-dir", "d"}},
        // Qt takes only its exact names.
        {{"-reverse=1"}, {"-reverse=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        QStringList args = c.args;
        args.prepend(QStringLiteral("orvex"));
        QStringList left = c.left;
        left.prepend(QStringLiteral("orvex"));
        EXPECT_EQ(WithoutQtOptions(args), left);
    }
}

// The man page is written by hand; this keeps it from falling behind the program: every option
// of --help is described there, and every option it describes is one the program takes.
TEST(CommandLine, TheManPageDescribesExactlyTheOptionsOfTheHelp) {
    QFile file(QStringLiteral(ORVEX_MAN_PAGE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ORVEX_MAN_PAGE;
    // roff writes a dash as "\-"; the page's options are then its "--name" words.
    QString page = QString::fromUtf8(file.readAll());
    // Up to the examples, which also show orvex-keyd's options.
    page.truncate(page.indexOf(QStringLiteral(".SH EXAMPLES")));
    page.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    const QRegularExpression word(QStringLiteral("(?<![\\w-])--([a-z][a-z-]*[a-z])"));
    QSet<QString> inPage;
    for (const QRegularExpressionMatch& m : word.globalMatch(page)) inPage << m.captured(1);
    QSet<QString> inHelp;
    for (const QRegularExpressionMatch& m : word.globalMatch(Parse({"--help"}).text))
        inHelp << m.captured(1);
    ASSERT_FALSE(inHelp.isEmpty());
    for (const QString& option : inHelp)
        EXPECT_TRUE(inPage.contains(option)) << "not in the man page: --" << qPrintable(option);
    for (const QString& option : inPage) {
        const CommandLineResult r = Parse({QStringLiteral("--") + option});
        EXPECT_FALSE(r.text.contains(QStringLiteral("Unknown option")))
            << "the man page describes --" << qPrintable(option) << ", which orvex refuses";
        EXPECT_TRUE(inHelp.contains(option)) << "the help does not list --" << qPrintable(option);
    }
    // And the files and signals an operator meets.
    for (const char* text :
         {"OrvexExtra.ini", "OrvexLink.key", "Orvex.ini", "USB_IO.ini", "CwKeyBoard.ini", "SIGHUP"})
        EXPECT_TRUE(page.contains(QLatin1String(text))) << text;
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
