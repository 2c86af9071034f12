#pragma once
// Painting of the gradient button, as pure functions of a GxButtonPaintState.
//
// Order of one paint: face (gradient or plain colour), image, caption A, caption B, frame, focus
// mark, lamp. The captions are first laid out into text runs (GxLayoutCaptions) with text
// measured through GxTextMetrics, so the arithmetic of the four alignments can be checked with
// made-up glyph widths; GxDrawButton then draws those runs with the real fonts.
//
// Painting writes back a few values the widget keeps (the computed caption top, the computed
// image position); they come back in GxPaintResult.

#include <QRgb>
#include <vector>

#include "ui/controls/gx_button_state.h"

class QPainter;
class QPaintDevice;

namespace orvex {

// Text measurement used by the caption layout.
class GxTextMetrics {
public:
    virtual ~GxTextMetrics() = default;
    // Height of a text cell in this font (ascent + descent), whatever the text.
    virtual int height(const QFont& font) const = 0;
    virtual int width(const QFont& font, const QString& text) const = 0;
};

// Measures with QFontMetrics for the given paint device (its resolution decides pixel sizes).
class GxDeviceTextMetrics final : public GxTextMetrics {
public:
    explicit GxDeviceTextMetrics(QPaintDevice* device) : device_(device) {}
    int height(const QFont& font) const override;
    int width(const QFont& font, const QString& text) const override;

private:
    QPaintDevice* device_;
};

// One piece of caption text: drawn with the top of its text cell at (x, y).
struct GxTextRun {
    int x = 0;
    int y = 0;
    QString text;
    QFont font;
    QColor color;
};

struct GxCaptionLayout {
    int topA = 0;                 // top of caption A's cell before the press offset
    int topB = 0;                 // top of caption B's cell before the press offset
    int captionTop = 0;           // the caption top the widget keeps after this paint
    std::vector<GxTextRun> runs;  // in drawing order
};

struct GxPaintResult {
    int captionTop = 0;
    int imageLeft = 0;
    int imageTop = 0;
    bool imageVertCenter = true;
    bool imageHorzCenter = false;
};

// Colour of gradient row `row` of `height` rows from `top` (row 0) to `bottom` (last row). Each
// channel is top + ((bottom - top) * row) / (height - 1), the division dropping the fraction
// toward zero as C++ does.
QRgb GxGradientRow(QRgb top, QRgb bottom, int row, int height);

// Lays out both caption lines (caption-text switching must already be applied to the state).
GxCaptionLayout GxLayoutCaptions(const GxButtonPaintState& state, const GxTextMetrics& metrics);

// Paints the whole button onto `painter`, whose device is at least state.width x state.height
// with the button's top-left corner at (0, 0). The painter's state is restored afterwards.
GxPaintResult GxDrawButton(QPainter& painter, const GxButtonPaintState& state);

// Caption-text switching: with Activate, Chg_text and Push all set, a caption whose on-text is
// not empty shows its on-text; otherwise such a caption shows its off-text. A caption whose
// on-text is empty is never touched.
struct GxCaptionTexts {
    QString onA, onB, offA, offB;
};
void GxSwitchCaptions(bool activate, bool chgText, bool push, const GxCaptionTexts& texts,
                      QString& captionA, QString& captionB);

}  // namespace orvex
