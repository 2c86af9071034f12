/*
 * Converts between a file's raw bytes and the memo text the keyboard window edits. DecodeTextFile
 * and EncodeTextFile work purely in memory and mirror each other; ReadTextFile and WriteTextFile
 * put file access around them and report failures as values. The encoding found by a read is meant
 * to travel with the text into the next write. A write can answer with a different encoding than
 * the one asked for, so the result's value is the one that describes the file on disk.
 */
#include "domain/files/text_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace orvex {

namespace {

// Opened by name because QStringConverter's Encoding enumeration has no value for Shift_JIS.
constexpr char kShiftJisName[] = "Shift_JIS";

// These marks serve both detection and writing, so a file saved with a mark is recognised again at
// the next open.
const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LEBom("\xFF\xFE", 2);
const QByteArray kUtf16BEBom("\xFE\xFF", 2);

// The mark has already been cut off: a further U+FEFF at the start is text and stays.
constexpr auto kDecodeFlags =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

QString decodeWith(QStringDecoder decoder, QByteArrayView bytes) { return decoder.decode(bytes); }

bool isValidUtf8(QByteArrayView bytes) {
    // Stateless: a sequence cut off at the end of the file is an error, not "more to come".
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() returns a lazy object: the conversion runs, and the error flag is set, only when it
    // becomes a QString. Without this assignment hasError() would be asked too early.
    const QString ignored = decoder.decode(bytes);
    return !decoder.hasError();
}

// "\r\n" and a lone "\r" become "\n".
QString toMemoLineBreaks(QString text) {
    // The pair goes first; replacing a lone CR first would turn "a\r\nb" into "a\n\nb", doubling
    // each line break.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Expects breaks as "\n" alone: a "\r\n" already in the text would leave as "\r\r\n".
QString toFileLineBreaks(const QString& memoText) {
    QString text = memoText;
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

}  // namespace

QString TextEncodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return QStringLiteral("UTF-8");
        case TextEncoding::ShiftJis:
            return QStringLiteral("Shift_JIS");
        case TextEncoding::Utf8Bom:
            return QStringLiteral("UTF-8 (BOM)");
        case TextEncoding::Utf16LE:
            return QStringLiteral("UTF-16LE (BOM)");
        case TextEncoding::Utf16BE:
            return QStringLiteral("UTF-16BE (BOM)");
    }
    return {};
}

DecodedText DecodeTextFile(const QByteArray& bytes) {
    DecodedText out;
    QByteArrayView view(bytes);
    // Marks are tested before the UTF-8 check because a UTF-8 mark is itself valid UTF-8; the file
    // would otherwise count as unmarked and lose its mark on the next save. An empty or pure ASCII
    // file passes all three tests and ends up as Utf8.
    if (bytes.startsWith(kUtf8Bom)) {
        out.encoding = TextEncoding::Utf8Bom;
        out.text = decodeWith(QStringDecoder(QStringConverter::Utf8, kDecodeFlags),
                              view.sliced(kUtf8Bom.size()));
    } else if (bytes.startsWith(kUtf16LEBom)) {
        out.encoding = TextEncoding::Utf16LE;
        out.text = decodeWith(QStringDecoder(QStringConverter::Utf16LE, kDecodeFlags),
                              view.sliced(kUtf16LEBom.size()));
    } else if (bytes.startsWith(kUtf16BEBom)) {
        out.encoding = TextEncoding::Utf16BE;
        out.text = decodeWith(QStringDecoder(QStringConverter::Utf16BE, kDecodeFlags),
                              view.sliced(kUtf16BEBom.size()));
    } else if (isValidUtf8(view)) {
        out.encoding = TextEncoding::Utf8;
        out.text = QString::fromUtf8(bytes);
    } else {
        out.encoding = TextEncoding::ShiftJis;
        out.text = decodeWith(QStringDecoder(kShiftJisName, kDecodeFlags), view);
    }
    // Done on the decoded characters, since in UTF-16 a CR or LF takes two bytes.
    out.text = toMemoLineBreaks(std::move(out.text));
    return out;
}

EncodedText EncodeTextFile(const QString& memoText, TextEncoding encoding) {
    const QString text = toFileLineBreaks(memoText);
    EncodedText out;
    out.encoding = encoding;
    switch (encoding) {
        case TextEncoding::Utf8:
            out.bytes = text.toUtf8();
            return out;
        case TextEncoding::Utf8Bom:
            out.bytes = kUtf8Bom + text.toUtf8();
            return out;
        case TextEncoding::Utf16LE: {
            QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
            // The encoder writes no mark unless asked by a flag, so it is put in front here.
            out.bytes = kUtf16LEBom + QByteArray(encoder.encode(text));
            return out;
        }
        case TextEncoding::Utf16BE: {
            QStringEncoder encoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
            out.bytes = kUtf16BEBom + QByteArray(encoder.encode(text));
            return out;
        }
        case TextEncoding::ShiftJis: {
            QStringEncoder encoder(kShiftJisName, QStringConverter::Flag::Stateless);
            QByteArray bytes = encoder.encode(text);
            // A character Shift_JIS has no code for would be written as a substitute and be gone
            // at the next open; the round trip also catches mappings that do not come back alike.
            if (!encoder.hasError() &&
                decodeWith(QStringDecoder(kShiftJisName, kDecodeFlags), bytes) == text) {
                out.bytes = std::move(bytes);
                return out;
            }
            // The changed encoding is reported along with the bytes, so the caller can learn that
            // the file is no longer Shift_JIS.
            out.encoding = TextEncoding::Utf8Bom;
            out.bytes = kUtf8Bom + text.toUtf8();
            return out;
        }
    }
    return out;
}

TextReadResult ReadTextFile(const QString& path) {
    TextReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const QByteArray bytes = file.readAll();
    // readAll() gives no failure sign of its own: an empty or short array could be a real file, so
    // the error state decides.
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    result.content = DecodeTextFile(bytes);
    result.ok = true;
    return result;
}

TextWriteResult WriteTextFile(const QString& path, const QString& memoText, TextEncoding encoding) {
    TextWriteResult result;
    const EncodedText encoded = EncodeTextFile(memoText, encoding);
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (file.write(encoded.bytes) != encoded.bytes.size()) {
        // Copied before cancelWriting(), which sets an error text of its own.
        result.error = file.errorString();
        file.cancelWriting();  // the previous file stays as it was
        file.commit();
        return result;
    }
    // Success is known only here, as commit() is what puts the finished temporary file in place of
    // the old one.
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    result.encoding = encoded.encoding;
    return result;
}

}  // namespace orvex
