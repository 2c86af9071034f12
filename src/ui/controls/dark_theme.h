#pragma once
// The dark look the program's windows share: a charcoal background under white text, so that
// the windows, their title bars and menus read as one piece on the operator's desk.

#include <QColor>
#include <QPalette>

namespace orvex {

// The background of the windows and their title bars.
QColor DarkBackground();

// `palette` with every background role in DarkBackground(), every text role white (a muted
// grey when disabled) and the selection in a clear blue.
QPalette DarkPalette(QPalette palette);

// `palette` for the marks of check boxes and radio buttons on the dark background: a white box
// (or circle) with a black mark, as on a light window. Drawn in the dark colours, the box would
// vanish into the window and leave a grey tick floating beside its caption.
QPalette MarkPalette(QPalette palette);

}  // namespace orvex
