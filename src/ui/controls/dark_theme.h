#pragma once
// The dark look the program's windows share: a charcoal background under white text, so that
// the windows, their title bars and menus read as one piece on the operator's desk.

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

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

// Gives a dialog, a message box or a list's drop-down the windows' look: the dark palette and
// `font` (the window's own, or the Japanese form font for a box without a window). Left alone
// they are drawn in the desktop's default of 13-14 px, half the size of the windows' text.
void InWindowLook(QWidget* widget, const QFont& font);

// The same for the drop-downs of every list in `window`, in the list's own font and palette: a
// drop-down is a window of its own and inherits neither.
void DropDownsInWindowLook(QWidget* window);

}  // namespace orvex
