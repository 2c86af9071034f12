#pragma once
// Readable texts in failure messages: gtest would otherwise print a QString's UTF-16 units one
// by one. Found by argument lookup, so it lives beside QString in the global namespace.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
