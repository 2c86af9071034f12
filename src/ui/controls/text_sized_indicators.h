#pragma once
// Check and radio marks as large as the text beside them.
//
// Qt's styles draw the marks of check boxes and radio buttons at a fixed size of about 10 to
// 14 pixels, made for 12-pixel text. Beside the 24-pixel captions of Orvex's windows such a
// mark is a speck, hard to hit with the mouse and hard to read at a glance. This style keeps
// everything of the application's style but the size of those marks, which it takes from the
// font of the widget being drawn, and the radio mark, which it draws as a plain circle with a
// solid dot when selected.

#include <QFont>

class QWidget;

namespace orvex {

// The side of a check or radio mark for text in `font`: three quarters of its pixel size, and
// never smaller than the style's own mark.
int IndicatorSizeFor(const QFont& font, int styleSize);

// Gives every check box and radio button in `window` (made so far) marks sized to its text.
void SizeIndicatorsToText(QWidget* window);

}  // namespace orvex
