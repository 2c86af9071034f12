#pragma once
// Menus in the font and colours of their window.
//
// A menu is a window of its own: Qt gives it the application's default font (about 12 pixels)
// and colours, not those of the window it belongs to, so the context menus of Orvex's 24-pixel
// windows came up tiny and light on a dark window. This makes every menu of a window, and the
// standard context menus of its text fields, take the window's font and palette.

class QWidget;

namespace orvex {

// For `window`'s menus made so far (context menus, menu bar menus) and for the standard
// context menus of its line edits and text edits: the window's font and palette.
void MenusInWindowFont(QWidget* window);

}  // namespace orvex
