#pragma once
// Text files of the keyboard window: which encoding a file is in, reading it into memo text and
// writing memo text back.
//
// On open the encoding comes from a byte-order mark (UTF-8, UTF-16 little- or big-endian; the
// mark itself is not part of the text). A file without a mark is UTF-8 when its bytes are valid
// UTF-8 and otherwise Shift_JIS, which is what Windows programs on Japanese systems write. The
// encoding found is kept by the caller and handed back on every later save, which writes the
// same mark again, so a file round-trips in its own encoding. Text that never came from a file
// is saved as UTF-8 without a mark.
//
// Line breaks: files use CR LF; memo text uses "\n". Reading turns CR LF (and a lone CR, as
// editors of old Macs wrote) into "\n"; writing turns every "\n" into CR LF. Nothing is added
// at the end of the text.
//
// Errors come back as values with the platform's message, for the window to show.

#include <QByteArray>
#include <QString>

namespace orvex {

enum class TextEncoding {
    Utf8,      // no mark: valid UTF-8, and the encoding of text never loaded from a file
    ShiftJis,  // no mark, not valid UTF-8
    Utf8Bom,   // EF BB BF
    Utf16LE,   // FF FE
    Utf16BE,   // FE FF
};

// Display name of an encoding, for messages and tests.
QString TextEncodingName(TextEncoding encoding);

struct DecodedText {
    QString text;  // memo text: line breaks are "\n"
    TextEncoding encoding = TextEncoding::Utf8;
};

// Decodes a whole file's bytes as described above. Never fails: bytes that are invalid in the
// detected encoding become U+FFFD.
DecodedText DecodeTextFile(const QByteArray& bytes);

struct EncodedText {
    QByteArray bytes;
    // The encoding actually written. Equal to the one asked for, except that text Shift_JIS
    // cannot hold (an emoji, most non-Japanese scripts) is written as UTF-8 with a mark rather
    // than with those characters replaced by "?": saving must not lose what the operator typed.
    TextEncoding encoding = TextEncoding::Utf8;
};

// The bytes of a file holding `memoText` in `encoding`, mark first, CR LF line breaks.
EncodedText EncodeTextFile(const QString& memoText, TextEncoding encoding);

struct TextReadResult {
    bool ok = false;
    DecodedText content;  // valid when ok
    QString error;        // the platform's message when !ok
};

// Reads and decodes the file at `path`.
TextReadResult ReadTextFile(const QString& path);

struct TextWriteResult {
    bool ok = false;
    TextEncoding encoding = TextEncoding::Utf8;  // what was written (see EncodedText)
    QString error;                               // the platform's message when !ok
};

// Writes `memoText` to `path` in `encoding`. The new content replaces the file only once it is
// completely written (a failed save leaves the previous file whole); where the folder does not
// allow that (the file is writable, its folder is not) the file is written in place.
TextWriteResult WriteTextFile(const QString& path, const QString& memoText, TextEncoding encoding);

}  // namespace orvex
