// Text files of the keyboard window: encoding detection, line breaks, saving back in the
// encoding found, and errors as values.
#include "domain/files/text_file.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>

#include "support/temp_dir.h"

namespace orvex {
namespace {

// Checks the decoding, encoding and disk access of text files by comparing exact bytes. The decode
// table feeds raw bytes to DecodeTextFile and compares the text and the encoding detected; the
// encode table goes the other way and also compares the encoding written, which can differ from
// the one asked for. The round trip joins both through ReadTextFile and WriteTextFile in a
// temporary folder, handing the encoding found on reading to the write. Sizes are passed
// explicitly because UTF-16 data holds zero bytes, at which a plain C string would end.
QByteArray bytes(const char* data, int size) { return QByteArray(data, size); }

// "あ" U+3042, "ｱ" U+FF71, "キ" U+30AD in the encodings used below.
const QString kJapanese = QString::fromUtf8("あ\nｱキ");

// The file field is the content on disk, and text is the form in memory, where each line break is
// a single \n.
struct DecodeCase {
    const char* name;
    QByteArray file;
    QString text;
    TextEncoding encoding;
};

TEST(TextFileDecode, DetectsEncodingSkipsMarkAndTurnsCrLfIntoMemoLineBreaks) {
    // Sizes count bytes, not characters: the UTF-8 row has 3 for "あ", 2 for CR LF and 3 for each
    // of the two kana, 11 in all, and the mark brings it to 14. In UTF-16 the same five units take
    // 10 bytes plus a mark of 2.
    const DecodeCase cases[] = {
        {"utf8 bom", bytes("\xEF\xBB\xBF\xE3\x81\x82\r\n\xEF\xBD\xB1\xE3\x82\xAD", 14), kJapanese,
         TextEncoding::Utf8Bom},
        {"utf16le bom", bytes("\xFF\xFE\x42\x30\r\0\n\0\x71\xFF\xAD\x30", 12), kJapanese,
         TextEncoding::Utf16LE},
        {"utf16be bom", bytes("\xFE\xFF\x30\x42\0\r\0\n\xFF\x71\x30\xAD", 12), kJapanese,
         TextEncoding::Utf16BE},
        {"utf8 without bom", bytes("\xE3\x81\x82\r\n\xEF\xBD\xB1\xE3\x82\xAD", 11), kJapanese,
         TextEncoding::Utf8},
        {"shift_jis", bytes("\x82\xA0\r\n\xB1\x83\x4C", 7), kJapanese, TextEncoding::ShiftJis},
        {"ascii is utf8", QByteArray("CQ CQ\r\nDE JA1"), QStringLiteral("CQ CQ\nDE JA1"),
         TextEncoding::Utf8},
        {"empty file", QByteArray(), QString(), TextEncoding::Utf8},
        {"mark only", bytes("\xFE\xFF", 2), QString(), TextEncoding::Utf16BE},
        {"lone cr and trailing crlf", QByteArray("A\rB\r\n"), QStringLiteral("A\nB\n"),
         TextEncoding::Utf8},
        // Cut off in the middle of a UTF-8 sequence ("あ" is E3 81 82): not valid UTF-8, so
        // the two bytes are one Shift_JIS character.
        {"truncated utf8", bytes("\xE3\x81", 2), QString(QChar(0x7E3A)), TextEncoding::ShiftJis},
        // A second mark after the first one is text.
        {"second mark kept",
         bytes("\xEF\xBB\xBF\xEF\xBB\xBF"
               "A",
               7),
         QString(QChar(0xFEFF)) + QLatin1Char('A'), TextEncoding::Utf8Bom},
    };
    for (const DecodeCase& c : cases) {
        // All rows share the same checks, so the row name in the trace is what tells which one
        // failed.
        SCOPED_TRACE(c.name);
        const DecodedText decoded = DecodeTextFile(c.file);
        EXPECT_EQ(decoded.encoding, c.encoding) << qPrintable(TextEncodingName(decoded.encoding));
        EXPECT_EQ(decoded.text, c.text);
    }
}

// The asked and written encodings are separate fields because a text that does not fit the asked
// one is written in another.
struct EncodeCase {
    const char* name;
    QString text;
    TextEncoding asked;
    QByteArray file;
    TextEncoding written;
};

TEST(TextFileEncode, WritesMarkAndCrLfAndNothingAtTheEnd) {
    const EncodeCase cases[] = {
        {"utf8", kJapanese, TextEncoding::Utf8,
         bytes("\xE3\x81\x82\r\n\xEF\xBD\xB1\xE3\x82\xAD", 11), TextEncoding::Utf8},
        {"utf8 bom", kJapanese, TextEncoding::Utf8Bom,
         bytes("\xEF\xBB\xBF\xE3\x81\x82\r\n\xEF\xBD\xB1\xE3\x82\xAD", 14), TextEncoding::Utf8Bom},
        {"utf16le", kJapanese, TextEncoding::Utf16LE,
         bytes("\xFF\xFE\x42\x30\r\0\n\0\x71\xFF\xAD\x30", 12), TextEncoding::Utf16LE},
        {"utf16be", kJapanese, TextEncoding::Utf16BE,
         bytes("\xFE\xFF\x30\x42\0\r\0\n\xFF\x71\x30\xAD", 12), TextEncoding::Utf16BE},
        {"shift_jis", kJapanese, TextEncoding::ShiftJis, bytes("\x82\xA0\r\n\xB1\x83\x4C", 7),
         TextEncoding::ShiftJis},
        {"final line break written once", QStringLiteral("A\n"), TextEncoding::Utf8,
         QByteArray("A\r\n"), TextEncoding::Utf8},
        {"empty text, mark only", QString(), TextEncoding::Utf16LE, bytes("\xFF\xFE", 2),
         TextEncoding::Utf16LE},
        // Shift_JIS has no code for an emoji: saving must not turn it into "?".
        {"shift_jis cannot hold it", QString::fromUtf8("あ😀"), TextEncoding::ShiftJis,
         bytes("\xEF\xBB\xBF\xE3\x81\x82\xF0\x9F\x98\x80", 10), TextEncoding::Utf8Bom},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodedText encoded = EncodeTextFile(c.text, c.asked);
        // Compared as spaced hex so that a failure shows marks, zero bytes and CR LF readably.
        EXPECT_EQ(encoded.bytes.toHex(' '), c.file.toHex(' '));
        // In the last row ShiftJis is asked for and Utf8Bom comes back, so a caller has to look at
        // the returned encoding to know what the bytes are.
        EXPECT_EQ(encoded.encoding, c.written);
    }
}

TEST(TextFileRoundTrip, SavingBackUsesTheEncodingFoundOnOpen) {
    const TextEncoding encodings[] = {TextEncoding::Utf8, TextEncoding::Utf8Bom,
                                      TextEncoding::Utf16LE, TextEncoding::Utf16BE,
                                      TextEncoding::ShiftJis};
    test::TempDir dir;
    for (TextEncoding encoding : encodings) {
        SCOPED_TRACE(qPrintable(TextEncodingName(encoding)));
        const QString path = dir.file(QStringLiteral("memo.txt"));
        // The starting file is made with the encoder alone, so that WriteTextFile is first used on
        // a file that already exists.
        ASSERT_TRUE(
            dir.write(QStringLiteral("memo.txt"), EncodeTextFile(kJapanese, encoding).bytes));

        const TextReadResult read = ReadTextFile(path);
        ASSERT_TRUE(read.ok) << qPrintable(read.error);
        EXPECT_EQ(read.content.text, kJapanese);
        // This has to stop the test on a mismatch, because the encoding found here is what the
        // write below is given.
        ASSERT_EQ(read.content.encoding, encoding);

        // The added half-width kana exist in Shift_JIS. A character outside it would make the
        // ShiftJis pass switch to Utf8Bom and fail the encoding check.
        const QString edited = read.content.text + QStringLiteral("\nCQ ﾎﾚ");
        const TextWriteResult written = WriteTextFile(path, edited, read.content.encoding);
        ASSERT_TRUE(written.ok) << qPrintable(written.error);
        EXPECT_EQ(written.encoding, encoding);
        // Looks at the raw bytes on disk, since reading back through ReadTextFile alone would hide
        // an error that the decoder undoes.
        EXPECT_EQ(dir.read(QStringLiteral("memo.txt")), EncodeTextFile(edited, encoding).bytes);

        const TextReadResult again = ReadTextFile(path);
        EXPECT_EQ(again.content.text, edited);
        EXPECT_EQ(again.content.encoding, encoding);
    }
}

TEST(TextFileErrors, ComeBackAsValuesWithTheSystemMessage) {
    test::TempDir dir;
    const TextReadResult missing = ReadTextFile(dir.file(QStringLiteral("none.txt")));
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.isEmpty());

    // The parent folders do not exist, and the write must report that as a failure.
    const TextWriteResult noFolder = WriteTextFile(dir.file(QStringLiteral("no/such/folder/a.txt")),
                                                   QStringLiteral("A"), TextEncoding::Utf8);
    EXPECT_FALSE(noFolder.ok);
    EXPECT_FALSE(noFolder.error.isEmpty());

    // A folder now occupies the target name, so the path is valid but cannot be written as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    const TextWriteResult onFolder = WriteTextFile(dir.file(QStringLiteral("folder.txt")),
                                                   QStringLiteral("A"), TextEncoding::Utf8);
    EXPECT_FALSE(onFolder.ok);
}

TEST(TextFileWrite, ReplacesAnExistingFileWhole) {
    test::TempDir dir;
    // The old content is 30 bytes and the new one 5, so a write that did not drop the old content
    // would leave a visible tail.
    ASSERT_TRUE(dir.write(QStringLiteral("a.txt"), QByteArray("a much longer previous content")));
    const TextWriteResult written = WriteTextFile(dir.file(QStringLiteral("a.txt")),
                                                  QStringLiteral("short"), TextEncoding::Utf8);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(dir.read(QStringLiteral("a.txt")), QByteArray("short"));
}

}  // namespace
}  // namespace orvex
