#pragma once
// Controls that size themselves to their text, as auto-sized labels and check boxes do.
//
// A form fixes every control's place; the size of a caption's control, though, depends on the
// font installed. A form marks such a control with the property autoSize = true; after the
// form is set up and the window's font is in place, FitAutoSizedToText gives each its size
// for its text, keeping its top-left corner.

class QWidget;

namespace orvex {

// Sizes every child of `window` marked autoSize to its text (its size hint).
void FitAutoSizedToText(QWidget* window);

}  // namespace orvex
