#pragma once
// The fonts the windows are drawn in. Each names a list of families so that the first one
// installed is used: the Windows names first, then the fonts a Debian desktop ships.

#include <QFont>

namespace orvex {

// A plain Latin sans serif (Tahoma or its look-alikes), `pixelSize` pixels high.
QFont TahomaFont(int pixelSize, bool bold = false);

// The main and USB-IO windows' font: a Japanese sans serif, 24 pixels high.
QFont JapaneseFormFont();

}  // namespace orvex
