// The six settings operations: format rules, encodings, atomic writes and hostile files.

#include "domain/files/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QRandomGenerator>
#include <climits>

#include "support/temp_dir.h"

namespace orvex {
namespace {

class IniFileTest : public ::testing::Test {
protected:
    QString path() const { return dir.file(QStringLiteral("t.ini")); }
    void put(const QByteArray& bytes) { ASSERT_TRUE(dir.write(QStringLiteral("t.ini"), bytes)); }
    QByteArray text() const { return dir.read(QStringLiteral("t.ini")); }
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    test::TempDir dir;
};

// --- integers --------------------------------------------------------------------------------

struct IntegerCase {
    const char* stored;
    int expected;  // with default 77
};

class IniIntegerRead : public IniFileTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IniIntegerRead, ParsesStoredText) {
    put(QByteArray("[S]\nk=") + GetParam().stored + "\n");
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 77), GetParam().expected) << GetParam().stored;
}

INSTANTIATE_TEST_SUITE_P(
    Values, IniIntegerRead,
    ::testing::Values(IntegerCase{"30", 30}, IntegerCase{"0", 0}, IntegerCase{"-5", -5},
                      IntegerCase{"+7", 7}, IntegerCase{"007", 7}, IntegerCase{"  12  ", 12},
                      IntegerCase{"0x1E", 30}, IntegerCase{"0X1e", 30}, IntegerCase{"0x", 77},
                      IntegerCase{"0x1G", 77}, IntegerCase{"0x-1", 77}, IntegerCase{"1E", 77},
                      IntegerCase{"2.5", 77}, IntegerCase{"yes", 77}, IntegerCase{"true", 77},
                      IntegerCase{"", 77}, IntegerCase{"-", 77}, IntegerCase{"1 2", 77},
                      IntegerCase{"12abc", 77}, IntegerCase{"2147483647", INT_MAX},
                      IntegerCase{"-2147483648", INT_MIN}, IntegerCase{"2147483648", 77},
                      IntegerCase{"-2147483649", 77}, IntegerCase{"4294967296", 77},
                      IntegerCase{"99999999999999999999999999", 77},
                      IntegerCase{"0x7FFFFFFF", INT_MAX}, IntegerCase{"0x80000000", 77},
                      IntegerCase{"0xFFFFFFFFFF", 77}, IntegerCase{"３", 77}));

TEST_F(IniFileTest, IntegerWriteIsDecimalAndRoundTrips) {
    for (int v : {0, 1, -1, 48000, INT_MAX, INT_MIN}) {
        ASSERT_EQ(WriteIniInteger(path(), "S", "k", v), 0);
        EXPECT_EQ(ReadIniInteger(path(), "S", "k", 5), v);
        EXPECT_EQ(text(), QByteArray("[S]\nk=") + QByteArray::number(v) + "\n");
    }
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesDefaults) {
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 42), 42);
    EXPECT_EQ(ReadIniString(path(), "S", "k", "dflt"), "dflt");
    EXPECT_TRUE(ReadIniBool(path(), "S", "k", true));
    EXPECT_FALSE(QFile::exists(path()));  // reading never creates the file

    put("[S]\nother=1\n");
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 42), 42);
    EXPECT_EQ(ReadIniInteger(path(), "T", "other", 42), 42);
    EXPECT_EQ(ReadIniString(path(), "T", "other", "dflt"), "dflt");
}

// --- booleans --------------------------------------------------------------------------------

struct BoolCase {
    const char* stored;  // nullptr: key missing
    bool withTrueDefault;
    bool withFalseDefault;
};

class IniBoolRead : public IniFileTest, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(IniBoolRead, ReadsAsInteger) {
    const BoolCase& c = GetParam();
    put(c.stored ? QByteArray("[S]\nb=") + c.stored + "\n" : QByteArray("[S]\n"));
    EXPECT_EQ(ReadIniBool(path(), "S", "b", true), c.withTrueDefault)
        << (c.stored ? c.stored : "-");
    EXPECT_EQ(ReadIniBool(path(), "S", "b", false), c.withFalseDefault)
        << (c.stored ? c.stored : "-");
}

INSTANTIATE_TEST_SUITE_P(Values, IniBoolRead,
                         ::testing::Values(BoolCase{"1", true, true}, BoolCase{"0", false, false},
                                           BoolCase{"2", true, true}, BoolCase{"-1", true, true},
                                           BoolCase{"0x10", true, true},
                                           BoolCase{"0x0", false, false},
                                           BoolCase{"yes", true, false},
                                           BoolCase{"true", true, false}, BoolCase{"", true, false},
                                           BoolCase{"99999999999", true, false},
                                           BoolCase{nullptr, true, false}));

TEST_F(IniFileTest, BoolWrittenAsOneOrZero_HandEditedTwoWrittenBackAsOne) {
    put("[S]\nb=2\n");
    const bool value = ReadIniBool(path(), "S", "b", false);
    ASSERT_TRUE(value);
    ASSERT_EQ(WriteIniBool(path(), "S", "b", value), 0);
    EXPECT_EQ(text(), "[S]\nb=1\n");
    ASSERT_EQ(WriteIniBool(path(), "S", "b", false), 0);
    EXPECT_EQ(text(), "[S]\nb=0\n");
}

// --- strings ---------------------------------------------------------------------------------

TEST_F(IniFileTest, StringReadIsCappedAt2047CodeUnits) {
    const struct {
        QString stored;
        QString expected;
    } cases[] = {
        {QString(2047, u'a'), QString(2047, u'a')},
        {QString(2048, u'a'), QString(2047, u'a')},
        {QString(3000, u'あ'), QString(2047, u'あ')},
        // The cap would split the surrogate pair of the emoji: the whole character goes.
        {QString(2046, u'a') + QStringLiteral("😀"), QString(2046, u'a')},
        {QString(2045, u'a') + QStringLiteral("😀"), QString(2045, u'a') + QStringLiteral("😀")},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(WriteIniString(path(), "S", "k", c.stored), 0);
        EXPECT_EQ(ReadIniString(path(), "S", "k", "x"), c.expected) << c.stored.size();
    }
}

TEST_F(IniFileTest, JapaneseAndLatinTextsRoundTripAsUtf8WithoutBom) {
    const QString values[] = {QStringLiteral("スルー"),
                              QStringLiteral("ﾊﾝｶｸ 半角 全角　テスト"),
                              QStringLiteral("JA1ABC/1 \"quoted\" ;not a comment #"),
                              QStringLiteral("a=b=c"),
                              QStringLiteral("[not a section]"),
                              QStringLiteral("<<<END"),
                              QStringLiteral("😀 emoji"),
                              QString()};
    for (const QString& v : values) {
        ASSERT_EQ(WriteIniString(path(), "TargetServer", "ID", v), 0);
        EXPECT_EQ(ReadIniString(path(), "TargetServer", "ID", "dflt"), v);
        EXPECT_EQ(text(), "[TargetServer]\nID=" + v.toUtf8() + "\n");
    }
}

// Found by fuzzing: a value that starts with U+FEFF came back without it, because decoding the
// stored UTF-8 took the character for a byte-order mark.
TEST_F(IniFileTest, LeadingZeroWidthNoBreakSpaceIsPartOfTheValue) {
    const QString values[] = {QStringLiteral("\uFEFFa"), QStringLiteral("\uFEFF"),
                              QStringLiteral("\uFEFF\uFEFFx\uFEFF"), QStringLiteral("a\uFEFF")};
    for (const QString& v : values) {
        ASSERT_EQ(WriteIniString(path(), "S", "K", v), 0);
        EXPECT_EQ(ReadIniString(path(), "S", "K", "d"), v) << v.size();
        EXPECT_EQ(text(), "[S]\nK=" + v.toUtf8() + "\n");
    }
    // The file's own byte-order mark is still a mark.
    put("\xEF\xBB\xBF[S]\nK=\xEF\xBB\xBF"
        "b\n");
    EXPECT_EQ(ReadIniString(path(), "S", "K", "d"), QStringLiteral("\uFEFFb"));
}

TEST_F(IniFileTest, BlanksAroundAStoredTextAreNotKept) {
    ASSERT_EQ(WriteIniString(path(), "S", "k", "  padded  "), 0);
    EXPECT_EQ(ReadIniString(path(), "S", "k", "x"), "padded");
    // Nor written: the file holds what is read from it.
    EXPECT_EQ(text(), "[S]\nk=padded\n");
    ASSERT_EQ(WriteIniString(path(), "S", "k", "\t a\nb \r"), 0);
    EXPECT_EQ(text(), "[S]\nk=a b\n");
}

TEST_F(IniFileTest, LineBreaksInAValueCannotInjectKeysOrSections) {
    put("[KeyMode]\nMODE=0\n");
    const QString value = QStringLiteral("a\n[KeyMode]\r\nMODE=2") + QChar(u'\0') + u'x';
    ASSERT_EQ(WriteIniString(path(), "TargetServer", "ID", value), 0);
    EXPECT_EQ(ReadIniInteger(path(), "KeyMode", "MODE", 9), 0);
    EXPECT_EQ(ReadIniString(path(), "TargetServer", "ID", "x"), "a [KeyMode]  MODE=2 x");
}

TEST_F(IniFileTest, UnstorableNamesAreRefusedAndChangeNothing) {
    put("[S]\nk=1\n");
    const struct {
        const char* section;
        const char* key;
    } cases[] = {{"", "k"},      {"S", ""},     {"S]x", "k"}, {"S", "a=b"},
                 {"S\n[T", "k"}, {"S", "k\nj"}, {"S", ";k"},  {"S", "[k"}};
    for (const auto& c : cases) {
        EXPECT_EQ(WriteIniInteger(path(), c.section, c.key, 5), -1) << c.section << "/" << c.key;
        EXPECT_EQ(text(), "[S]\nk=1\n");
    }
}

TEST_F(IniFileTest, EmptyStoredValueIsEmptyNotDefault) {
    put("[TargetServer]\nPort=\n");
    EXPECT_EQ(ReadIniString(path(), "TargetServer", "Port", "50004"), "");
    EXPECT_EQ(ReadIniInteger(path(), "TargetServer", "Port", 50004), 50004);
}

// --- names and file layout -------------------------------------------------------------------

TEST_F(IniFileTest, SectionAndKeyNamesIgnoreAsciiCase) {
    put("[Client]\nLeft=10\n");
    EXPECT_EQ(ReadIniInteger(path(), "CLIENT", "left", 0), 10);
    EXPECT_EQ(ReadIniInteger(path(), "client", "LEFT", 0), 10);
    ASSERT_EQ(WriteIniInteger(path(), "cLiEnT", "lEfT", 20), 0);
    // The existing entry is updated in place, keeping the spelling found in the file.
    EXPECT_EQ(text(), "[Client]\nLeft=20\n");
}

TEST_F(IniFileTest, NamesWithBlanksHyphensAndParenthesesAreUsedAsShown) {
    ASSERT_EQ(WriteIniInteger(path(), "OUT PORT INI", "J1-0", 1), 0);
    ASSERT_EQ(WriteIniInteger(path(), "ActiveTime", "Time(S)", 5), 0);
    ASSERT_EQ(WriteIniString(path(), "ControlSw", "SW4-Label", "アンテナ"), 0);
    EXPECT_EQ(text(),
              "[OUT PORT INI]\nJ1-0=1\n\n[ActiveTime]\nTime(S)=5\n\n[ControlSw]\n"
              "SW4-Label=アンテナ\n");
    EXPECT_EQ(ReadIniInteger(path(), "out port ini", "j1-0", 0), 1);
    EXPECT_EQ(ReadIniInteger(path(), "ACTIVETIME", "time(s)", 0), 5);
}

TEST_F(IniFileTest, WriteKeepsOtherSectionsKeysCommentsAndOrder) {
    put("; hand-written settings\n\n"
        "[B]\r\nz=26\r\n; about a\r\na=1\r\n\r\n"
        "[A]\r\nkey=value with spaces\r\nJP=日本語\r\n");
    ASSERT_EQ(WriteIniInteger(path(), "B", "a", 2), 0);
    ASSERT_EQ(WriteIniInteger(path(), "B", "new", 3), 0);
    ASSERT_EQ(WriteIniInteger(path(), "C", "c", 4), 0);
    EXPECT_EQ(text(),
              "; hand-written settings\n\n"
              "[B]\nz=26\n\n; about a\na=2\nnew=3\n\n"
              "[A]\nkey=value with spaces\nJP=日本語\n\n"
              "[C]\nc=4\n");
    // A second write of the same key changes only that line: the layout is stable.
    const QByteArray before = text();
    ASSERT_EQ(WriteIniInteger(path(), "B", "a", 2), 0);
    EXPECT_EQ(text(), before);
}

// --- encodings -------------------------------------------------------------------------------

TEST_F(IniFileTest, FileThatIsNotUtf8IsReadAsShiftJis) {
    // "テスト" and "日本" in Shift_JIS, CRLF line ends as a Windows program writes them.
    put("[ControlSw]\r\nSW4-Label=\x83\x65\x83\x58\x83\x67\r\n"
        "[MEMO]\r\n1=CQ \x93\xfa\x96\x7b\r\n");
    EXPECT_EQ(ReadIniString(path(), "ControlSw", "SW4-Label", "x"), QStringLiteral("テスト"));
    EXPECT_EQ(ReadIniString(path(), "MEMO", "1", "x"), QStringLiteral("CQ 日本"));

    // The next write converts the whole file to UTF-8 and keeps the other values.
    ASSERT_EQ(WriteIniInteger(path(), "Form", "Left", 3), 0);
    EXPECT_EQ(text(), "[ControlSw]\nSW4-Label=テスト\n\n[MEMO]\n1=CQ 日本\n\n[Form]\nLeft=3\n");
    EXPECT_EQ(ReadIniString(path(), "ControlSw", "SW4-Label", "x"), QStringLiteral("テスト"));
}

TEST_F(IniFileTest, Utf8ByteOrderMarkIsReadAndNotWritten) {
    put("\xEF\xBB\xBF[S]\nk=ヰ\n");
    EXPECT_EQ(ReadIniString(path(), "S", "k", "x"), QStringLiteral("ヰ"));
    ASSERT_EQ(WriteIniString(path(), "S", "j", "ヱ"), 0);
    EXPECT_EQ(text(), "[S]\nk=ヰ\nj=ヱ\n");
}

// --- atomic writes and failures --------------------------------------------------------------

TEST_F(IniFileTest, WritesLeaveNoTemporaryFilesBehind) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(WriteIniInteger(path(), "S", "k", i), 0);
    EXPECT_EQ(entries(), QStringList{"t.ini"});
}

TEST_F(IniFileTest, WriteIntoMissingFolderFailsAndCreatesNothing) {
    const QString missing = dir.file("no/such/folder/t.ini");
    EXPECT_EQ(WriteIniString(missing, "S", "k", "v"), -1);
    EXPECT_EQ(WriteIniInteger(missing, "S", "k", 1), -1);
    EXPECT_EQ(WriteIniBool(missing, "S", "k", true), -1);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(IniFileTest, ReadOnlyFolderFailsWriteAndKeepsOldFileWhole) {
    put("[S]\nk=1\n");
    QFile::Permissions rx = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), rx));
    struct Restore {
        QString p;
        ~Restore() {
            QFile::setPermissions(
                p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    } restore{dir.path()};
    {
        // Root (and capable processes) ignore folder permissions: nothing to observe then.
        QFile probe(dir.file("probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            GTEST_SKIP() << "folder permissions do not stop this process from writing";
        }
    }
    EXPECT_EQ(WriteIniInteger(path(), "S", "k", 2), -1);
    EXPECT_EQ(WriteIniString(path(), "T", "new", "v"), -1);
    EXPECT_EQ(text(), "[S]\nk=1\n");
    EXPECT_EQ(entries(), QStringList{"t.ini"});
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 0), 1);
}

TEST_F(IniFileTest, PathThatIsAFolderIsAFailedReadAndAFailedWrite) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("t.ini"));
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 5), -1);
    EXPECT_EQ(ReadIniString(path(), "S", "k", "d"), "d");
    EXPECT_TRUE(ReadIniBool(path(), "S", "k", true));
    EXPECT_FALSE(ReadIniBool(path(), "S", "k", false));
    EXPECT_EQ(WriteIniInteger(path(), "S", "k", 1), -1);
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(IniFileTest, FileBeyondSizeLimitIsNeitherReadNorRewritten) {
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[S]\nk=1\n");
        ASSERT_TRUE(f.resize(kIniFileSizeLimit + 1));  // sparse: cheap to make
    }
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 5), -1);
    EXPECT_EQ(ReadIniString(path(), "S", "k", "d"), "d");
    EXPECT_EQ(WriteIniInteger(path(), "S", "k", 2), -1);
    EXPECT_EQ(QFileInfo(path()).size(), kIniFileSizeLimit + 1);
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(8), "[S]\nk=1\n");
}

// --- hostile files ---------------------------------------------------------------------------

TEST_F(IniFileTest, BinaryGarbageGivesDefaultsAndCanBeWrittenOver) {
    QRandomGenerator rng(20240601);
    for (int round = 0; round < 20; ++round) {
        QByteArray garbage(4096 + round * 977, '\0');
        for (char& c : garbage) c = static_cast<char>(rng.bounded(256));
        put(garbage);
        (void)ReadIniString(path(), "S", "k", "d");  // whatever it finds, it returns
        (void)ReadIniInteger(path(), "S", "k", 5);
        ASSERT_EQ(WriteIniInteger(path(), "Orvex", "Check", round), 0);
        EXPECT_EQ(ReadIniInteger(path(), "Orvex", "Check", -7), round);
    }
}

TEST_F(IniFileTest, NulBytesDoNotHideTheRestOfTheFile) {
    put(QByteArray("\0\0garbage\0\n[S]\nk=5\n", 20));
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 0), 5);
    ASSERT_EQ(WriteIniInteger(path(), "T", "j", 6), 0);
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 0), 5);
    EXPECT_EQ(ReadIniInteger(path(), "T", "j", 0), 6);
}

TEST_F(IniFileTest, LinesWithoutEqualsSignAreSkipped) {
    put("junk before any section\n[S]\nno equals here\nk=3\n[broken section\n=no key\nj=4\n");
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 0), 3);
    EXPECT_EQ(ReadIniInteger(path(), "S", "j", 0), 4);
    EXPECT_EQ(ReadIniString(path(), "S", "no equals here", "d"), "d");
}

// Found by fuzzing: an empty nameless section left blank lines at the start of the rewritten
// file, so the file changed again on the next write of the same values.
TEST_F(IniFileTest, NamelessSectionLeavesNoBlankLinesAtTheStart) {
    put("[]junk\n[S]\nk=1\n");
    ASSERT_EQ(WriteIniInteger(path(), "S", "k", 2), 0);
    EXPECT_EQ(text(), "[S]\nk=2\n");
}

// Found by fuzzing: a key before the first section whose name begins with U+FEFF (here behind
// the file's own mark, or behind a NUL the reader turns into a blank) is written first, so the
// rewritten file begins with that character, which the next read took for a byte-order mark and
// dropped: the key changed name or was lost on the next write. And the parser dropped a second
// mark behind the first, so that a broken section header behind both took the next lines into
// its name. The file now carries a mark in front of such a key, and the next write leaves it
// as it is.
TEST_F(IniFileTest, TextBeginningWithFeffSurvivesRewrites) {
    const struct {
        QByteArray file;
        QByteArray written;
    } cases[] = {
        {QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFj=1\n[S]\nk=1\n"),
         QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFj=1\n\n[S]\nk=2\n")},
        {QByteArray("\0\xEF\xBB\xBFj=1\n[S]\nk=1\n", 16),
         QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFj=1\n\n[S]\nk=2\n")},
        {QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF=1\n[S]\nk=1\n"),  // the name is U+FEFF alone
         QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF=1\n\n[S]\nk=2\n")},
        {QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[x\nK=v\n[S]\nk=1\n"),  // not a header
         QByteArray("K=v\n\n[S]\nk=2\n")},
    };
    for (const auto& c : cases) {
        put(c.file);
        ASSERT_EQ(WriteIniInteger(path(), "S", "k", 2), 0);
        EXPECT_EQ(text(), c.written) << c.file.toPercentEncoding().toStdString();
        EXPECT_EQ(ReadIniInteger(path(), "S", "k", 0), 2);
        ASSERT_EQ(WriteIniInteger(path(), "S", "k", 2), 0);
        EXPECT_EQ(text(), c.written) << c.file.toPercentEncoding().toStdString();
    }
}

TEST_F(IniFileTest, DuplicateKeysAndSections_FirstOccurrenceWins) {
    put("[S]\nk=1\nK=2\n[s]\nk=3\nj=4\n");
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 0), 1);
    EXPECT_EQ(ReadIniInteger(path(), "S", "j", 0), 4);  // sections of the same name merge
    // Writing the key replaces every occurrence by one line where the first one stood.
    ASSERT_EQ(WriteIniInteger(path(), "S", "k", 9), 0);
    EXPECT_EQ(text(), "[S]\nk=9\nj=4\n");
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 0), 9);
}

TEST_F(IniFileTest, DuplicatesOfOtherKeysSurviveAWrite) {
    put("[S]\nk=1\nk=2\n");
    ASSERT_EQ(WriteIniInteger(path(), "S", "j", 3), 0);
    EXPECT_EQ(text(), "[S]\nk=1\nk=2\nj=3\n");
}

TEST_F(IniFileTest, HundredThousandCharacterValueIsStoredWholeAndReadCapped) {
    const QString big(100000, u'字');
    ASSERT_EQ(WriteIniString(path(), "MEMO", "1", big), 0);
    EXPECT_EQ(ReadIniString(path(), "MEMO", "1", "d"), QString(kIniReadLimit, u'字'));
    EXPECT_EQ(text(), "[MEMO]\n1=" + big.toUtf8() + "\n");
    EXPECT_EQ(ReadIniInteger(path(), "MEMO", "1", 8), 8);
    put("[S]\nk=" + QByteArray(100000, '7') + "\n");
    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 8), 8);
}

TEST_F(IniFileTest, FiftyMegabyteFileIsReadAndWritten) {
    // 50 lines of 1 MB values, then the keys of interest: large, but few entries to keep it fast.
    QByteArray bytes;
    bytes.reserve(51 * 1024 * 1024);
    bytes += "[Big]\n";
    const QByteArray line = QByteArray(1024 * 1024, 'x');
    for (int i = 0; i < 50; ++i) bytes += "v" + QByteArray::number(i) + "=" + line + "\n";
    bytes += "[S]\nk=7\n";
    put(bytes);
    bytes.clear();

    EXPECT_EQ(ReadIniInteger(path(), "S", "k", 0), 7);
    ASSERT_EQ(WriteIniInteger(path(), "S", "j", 8), 0);
    EXPECT_EQ(ReadIniString(path(), "S", "j", "d"), "8");
    EXPECT_GT(QFileInfo(path()).size(), 50LL * 1024 * 1024);
}

TEST_F(IniFileTest, FiftyMegabytesOfGarbageDoNotHang) {
    QByteArray bytes(50 * 1024 * 1024, '\0');
    QRandomGenerator rng(7);
    rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    put(bytes);
    bytes.clear();
    // A write reads and parses the whole file first, so it exercises the read path as well;
    // reads of garbage are covered above on smaller files. One operation keeps this quick.
    ASSERT_EQ(WriteIniInteger(path(), "Orvex-Check", "Garbage-Test", 1), 0);
    // The rewrite is UTF-8 (the garbage was decoded as Shift_JIS) and holds the new key.
    const QByteArray rewritten = text();
    EXPECT_TRUE(rewritten.isValidUtf8());
    EXPECT_TRUE(rewritten.contains("[Orvex-Check]\nGarbage-Test=1\n"));
}

}  // namespace
}  // namespace orvex
