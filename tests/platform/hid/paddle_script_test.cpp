// Paddle scripts for the virtual board: parsing, errors with their line numbers, and lookup.
#include "platform/hid/paddle_script.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvex {
namespace {

// Seven lines give five steps: the comment line and the blank line add neither a step nor an
// error. The step lines between them cover leading spaces, a tab between the fields, a trailing
// comment, a carriage return before the newline, an optional 0x and hex digits in either case.
TEST(PaddleScript, GoodLinesCommentsAndBlanks) {
    const auto script =
        ParsePaddleScript(QStringLiteral("# a dot, then a dash\n"
                                         "\n"
                                         "0 0f\n"
                                         "  1000\t0E   # dot contact closed\r\n"
                                         "1060 0x0F\n"
                                         "1060 0D\n"
                                         "2000 ff\n"));
    ASSERT_TRUE(script.ok()) << script.errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(script.steps.size(), 5u);
    // Two steps share the time 1060 and both are kept in file order, so a time may repeat but not
    // go back. That order matters to the lookup, where the later of two equal times wins.
    const std::pair<std::int64_t, int> expected[] = {
        {0, 0x0F}, {1000, 0x0E}, {1060, 0x0F}, {1060, 0x0D}, {2000, 0xFF}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(script.steps[i].atMs, expected[i].first) << i;
        EXPECT_EQ(script.steps[i].j2, expected[i].second) << i;
    }
}

TEST(PaddleScript, BadLinesAreReportedWithTheirLineNumbers) {
    const auto script =
        ParsePaddleScript(QStringLiteral("100 0E\n"     // 1 ok
                                         "abc 0E\n"     // 2 bad time
                                         "200\n"        // 3 missing field
                                         "300 0E 1\n"   // 4 extra field
                                         "-5 0E\n"      // 5 negative time
                                         "400 100\n"    // 6 more than a byte
                                         "500 zz\n"     // 7 not hex
                                         "50 0F\n"      // 8 goes back
                                         "# 600 0E\n"   // 9 comment only
                                         "600 0F\n"));  // 10 ok
    // This must be an ASSERT: the loop below indexes errors 0 to 6 and would run past the end of a
    // shorter list.
    ASSERT_EQ(script.errors.size(), 7) << script.errors.join(QLatin1Char('\n')).toStdString();
    const int lines[] = {2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(script.errors[i].startsWith(QStringLiteral("line %1: ").arg(lines[i])))
            << script.errors[i].toStdString();
    EXPECT_FALSE(script.ok());
    EXPECT_EQ(script.steps.size(), 2u);
}

// A script is any file the operator names: what it holds reaches the terminal only escaped
// and cut short, never as raw bytes (escape sequences, a megabyte on one line).
TEST(PaddleScript, BadTextIsQuotedEscapedAndCut) {
    // The input uses ordinary literals, so \x1b is one raw byte, while the expected text uses raw
    // literals, where \x1B is four visible characters. Each input breaks one rule on a single
    // line, so exactly one error is due and its whole wording can be compared.
    const struct {
        QByteArray line;
        QString error;
    } cases[] = {
        {"\x1b[31mred\x1b[0m", R"(line 1: expected "<ms> <J2 hex>", got "\x1B[31mred\x1B[0m")"},
        {"say \"hi\" \\ now", R"(line 1: expected "<ms> <J2 hex>", got "say \"hi\" \\ now")"},
        {"\xe6\x97\xa5 0E", R"(line 1: bad time "\xE6\x97\xA5" (milliseconds, 0 to 864000000))"},
        {"10 \x07\x7f", R"(line 1: bad J2 value "\x07\x7F" (one byte in hex))"},
        {"1 2 " + QByteArray(100, 'x'),
         R"(line 1: expected "<ms> <J2 hex>", got "1 2 )" + QString(76, u'x') + R"("...)"},
        // 79 plain characters, then an escape that would end past 80: cut before it.
        {QByteArray(79, 'y') + "\x01 0 0",
         R"(line 1: expected "<ms> <J2 hex>", got ")" + QString(79, u'y') + R"("...)"},
        // Found by fuzzing: "%1" in the text must stay text, not become a placeholder.
        {"%1%2%00 0E", R"(line 1: bad time "%1%2%00" (milliseconds, 0 to 864000000))"},
        {"%1 %2 %3", R"(line 1: expected "<ms> <J2 hex>", got "%1 %2 %3")"},
        {QByteArray(80, 'z') + " 0 0",
         R"(line 1: expected "<ms> <J2 hex>", got ")" + QString(80, u'z') + R"("...)"},
    };
    for (const auto& c : cases) {
        // The byte entry point is used because some cases are control bytes or hold bytes above
        // 0x7F, which have to reach the parser undecoded for the message to show them one by one
        // as \xNN.
        const PaddleScript script = ParsePaddleScriptBytes(c.line);
        ASSERT_EQ(script.errors.size(), 1) << c.line.toStdString();
        EXPECT_EQ(script.errors[0], c.error);
        // Checks the whole message, not just the quoted part: every character must be printable
        // ASCII, from space (0x20) to tilde (0x7E).
        for (QChar ch : script.errors[0]) EXPECT_TRUE(ch.unicode() >= 0x20 && ch.unicode() < 0x7F);
    }
    // Exactly 80 characters fit whole.
    EXPECT_EQ(QuotedScriptText(QByteArray(80, 'a')), "\"" + QString(80, u'a') + "\"");
    // The limit counts characters after escaping: 78 letters plus a backslash written as two
    // characters make exactly 80, so nothing is cut.
    EXPECT_EQ(QuotedScriptText(QByteArray(78, 'a') + "\\"), "\"" + QString(78, u'a') + "\\\\\"");
    // One letter more makes 79 + 2 = 81. The escape is dropped whole rather than split, which
    // leaves 79 characters, and the dots stand outside the closing quote so that they can't be
    // taken for script text.
    EXPECT_EQ(QuotedScriptText(QByteArray(79, 'a') + "\\"), "\"" + QString(79, u'a') + "\"...");
    EXPECT_EQ(QuotedScriptText(""), "\"\"");
}

// 0xFF and 0xFE can't occur in valid UTF-8. Decoding the file to text before parsing would replace
// them, and the message could no longer show which bytes the file holds.
TEST(PaddleScript, FileIsParsedAsItsBytes) {
    test::TempDir dir;
    ASSERT_TRUE(dir.write(QStringLiteral("s.txt"), "10 0E\n\xff\xfe 0F\n"));
    const auto loaded = LoadPaddleScript(dir.file(QStringLiteral("s.txt")));
    ASSERT_EQ(loaded.errors.size(), 1);
    EXPECT_EQ(loaded.errors[0], R"(line 2: bad time "\xFF\xFE" (milliseconds, 0 to 864000000))");
}

TEST(PaddleScript, UnreadableFileIsOneError) {
    test::TempDir dir;
    const auto missing = LoadPaddleScript(dir.file(QStringLiteral("none.txt")));
    ASSERT_EQ(missing.errors.size(), 1);
    // The reason alone, in English: the caller names the file once.
    EXPECT_EQ(missing.errors[0], QStringLiteral("no such file or directory"));
    EXPECT_EQ(LoadPaddleScript(dir.path()).errors, QStringList{"is a folder, not a file"});

    ASSERT_TRUE(dir.write(QStringLiteral("s.txt"), "10 0E\nbad\n"));
    const auto loaded = LoadPaddleScript(dir.file(QStringLiteral("s.txt")));
    ASSERT_EQ(loaded.errors.size(), 1);
    EXPECT_TRUE(loaded.errors[0].startsWith(QStringLiteral("line 2: ")));
}

TEST(PaddleScript, J2IsTheLastStepWhoseTimeHasCome) {
    // Steps are in ascending time order, with two at 200 to settle the tie: at 200 the answer is
    // 0x0D, the later entry, and 0x0F is never seen.
    const std::vector<PaddleStep> steps = {{100, 0x0E}, {200, 0x0F}, {200, 0x0D}};
    // Each step time is tried together with the millisecond before it: 99 still gives 0x0F, the
    // value before any step, and 100 already gives 0x0E. The last step holds for good, as 100000
    // shows.
    struct Case {
        std::int64_t at;
        int j2;
    } cases[] = {{0, 0x0F}, {99, 0x0F}, {100, 0x0E}, {199, 0x0E}, {200, 0x0D}, {100000, 0x0D}};
    for (const auto& c : cases) EXPECT_EQ(PaddleScriptJ2(steps, c.at), c.j2) << c.at;
    // With no steps the result is 0x0F at a time well past zero too, so an empty script acts like
    // one that has not reached its first step.
    EXPECT_EQ(PaddleScriptJ2({}, 50), 0x0F);
}

}  // namespace
}  // namespace orvex
