/*
 * Translates a received dot-dash string to its character through a hash filled from a constant
 * array on first use, so supporting another code takes only another row.
 */
#include "morse_code_table.h"

#include <QHash>

namespace orvex::keyd {

namespace {

struct Entry {
    const char* elements;
    char character;
};

// Letters, digits and the punctuation of ITU-R M.1677. Prosigns have no single character and
// come out as unknown.
constexpr Entry kTable[] = {
    {".-", 'A'},     {"-...", 'B'},   {"-.-.", 'C'},   {"-..", 'D'},    {".", 'E'},
    {"..-.", 'F'},   {"--.", 'G'},    {"....", 'H'},   {"..", 'I'},     {".---", 'J'},
    {"-.-", 'K'},    {".-..", 'L'},   {"--", 'M'},     {"-.", 'N'},     {"---", 'O'},
    {".--.", 'P'},   {"--.-", 'Q'},   {".-.", 'R'},    {"...", 'S'},    {"-", 'T'},
    {"..-", 'U'},    {"...-", 'V'},   {".--", 'W'},    {"-..-", 'X'},   {"-.--", 'Y'},
    {"--..", 'Z'},   {"-----", '0'},  {".----", '1'},  {"..---", '2'},  {"...--", '3'},
    {"....-", '4'},  {".....", '5'},  {"-....", '6'},  {"--...", '7'},  {"---..", '8'},
    {"----.", '9'},  {".-.-.-", '.'}, {"--..--", ','}, {"..--..", '?'}, {".----.", '\''},
    {"-.-.--", '!'}, {"-..-.", '/'},  {"-.--.", '('},  {"-.--.-", ')'}, {".-...", '&'},
    {"---...", ':'}, {"-.-.-.", ';'}, {"-...-", '='},  {".-.-.", '+'},  {"-....-", '-'},
    {"..--.-", '_'}, {".-..-.", '"'}, {".--.-.", '@'},
};

const QHash<QString, QChar>& Table() {
    // Built once, on the first call; C++ makes this initialisation thread-safe, and later calls
    // only read the hash.
    static const QHash<QString, QChar> table = [] {
        QHash<QString, QChar> t;
        // insert() replaces the value of an existing key, so of two rows with the same elements
        // only the later would count.
        for (const Entry& e : kTable)
            t.insert(QString::fromLatin1(e.elements), QChar::fromLatin1(e.character));
        return t;
    }();
    return table;
}

}  // namespace

// value() returns a null QChar for a key that is not there, such as "........", and
// EmitCharacter() relies on that to print '*'.
QChar DecodeMorse(const QString& elements) { return Table().value(elements); }

}  // namespace orvex::keyd
