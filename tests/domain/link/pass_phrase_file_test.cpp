// The pass phrase file both ends read: its first line, written owner-only and atomically.

#include "domain/link/pass_phrase_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_dir.h"

namespace orvex::link {
namespace {

TEST(PassPhraseFile, ReadsTheFirstLineAsItStands) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
        std::string phrase;
    };
    const Case cases[] = {
        {"LineEnd", "open sesame\n", true, "open sesame"},
        {"NoLineEnd", "open sesame", true, "open sesame"},
        {"WindowsLineEnd", "open sesame\r\n", true, "open sesame"},
        {"SpacesKept", "  open sesame \nsecond line\n", true, "  open sesame "},
        {"Utf8", "開けゴマ\n", true, "開けゴマ"},
        {"EmptyFirstLine", "\nopen sesame\n", false, ""},
        {"EmptyFile", "", false, ""},
        {"TooLong", QByteArray(kMaxPassPhraseBytes + 1, 'x') + "\n", false, ""},
        {"LongestAllowed", QByteArray(kMaxPassPhraseBytes, 'x'), true,
         std::string(kMaxPassPhraseBytes, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ASSERT_TRUE(dir.write("key", c.bytes));
        const PassPhraseFile file = ReadPassPhraseFile(dir.file("key").toStdString());
        EXPECT_EQ(file.ok, c.ok) << file.error;
        if (c.ok) {
            EXPECT_EQ(file.phrase, c.phrase);
        }
        if (!c.ok) {
            EXPECT_FALSE(file.error.empty());
        }
    }
}

TEST(PassPhraseFile, AMissingFileIsToldApart) {
    test::TempDir dir;
    const PassPhraseFile file = ReadPassPhraseFile(dir.file("none").toStdString());
    EXPECT_FALSE(file.ok);
    EXPECT_TRUE(file.missing);
}

TEST(PassPhraseFile, IsWrittenOwnerOnlyAndReadBack) {
    test::TempDir dir;
    const std::string path = dir.file("OrvexLink.key").toStdString();
    // A file others could read before is replaced by an owner-only one.
    ASSERT_TRUE(dir.write("OrvexLink.key", "old\n"));
    ::chmod(path.c_str(), 0644);
    EXPECT_TRUE(ReadPassPhraseFile(path).othersCanRead);

    std::string error;
    ASSERT_TRUE(WritePassPhraseFile(path, "new phrase", &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const PassPhraseFile file = ReadPassPhraseFile(path);
    EXPECT_TRUE(file.ok);
    EXPECT_EQ(file.phrase, "new phrase");
    EXPECT_FALSE(file.othersCanRead);
    EXPECT_FALSE(QFile::exists(dir.file("OrvexLink.key.new")));
}

TEST(PassPhraseFile, RefusesWhatCouldNotBeReadBackTheSame) {
    test::TempDir dir;
    const std::string path = dir.file("key").toStdString();
    for (const std::string& phrase :
         {std::string(), std::string("two\nlines"), std::string("cr\rin it"),
          std::string(kMaxPassPhraseBytes + 1, 'x')}) {
        std::string error;
        EXPECT_FALSE(WritePassPhraseFile(path, phrase, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(QFile::exists(dir.file("key")));
}

}  // namespace
}  // namespace orvex::link
