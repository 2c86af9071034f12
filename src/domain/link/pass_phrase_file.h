#pragma once
// The pass phrase of the extended link, kept in a file of its own on each end: orvex-keyd reads
// the file named by --key-file, Orvex reads "OrvexLink.key" beside its settings. The same file
// serves both ends, so an operator can copy it from one machine to the other.
//
// The pass phrase is the file's first line without its line end; nothing else in the file is
// read. Leading and trailing spaces are part of it. The file is written owner-only (0600) and
// replaced atomically; a file that others may read is still used, but the caller is told so
// that it can warn.

#include <string>

namespace orvex::link {

inline constexpr char kLinkKeyFileName[] = "OrvexLink.key";
// Longer pass phrases are refused rather than cut: a cut phrase would silently not match.
inline constexpr std::size_t kMaxPassPhraseBytes = 1024;

struct PassPhraseFile {
    bool ok = false;
    std::string phrase;
    std::string error;           // when not ok: why, in English, without the path
    bool missing = false;        // not ok because there is no such file
    bool empty = false;          // not ok because its first line is empty
    bool othersCanRead = false;  // group or others have any access to the file
};

// Reads `path`. Not ok when the file cannot be read, or its first line is empty or too long.
PassPhraseFile ReadPassPhraseFile(const std::string& path);

// Writes `phrase` and a line end to `path`, owner-only, atomically (a temporary file beside it,
// then a rename). False with `error` set when it could not, or the phrase is empty, too long or
// holds a line end.
bool WritePassPhraseFile(const std::string& path, const std::string& phrase, std::string* error);

}  // namespace orvex::link
