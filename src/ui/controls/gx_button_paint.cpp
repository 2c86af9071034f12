/*
 * Paints the button from a state snapshot and hands back the positions worked out on the way.
 * GxDrawButton drives the steps, and two values travel between them: the caption font passes from
 * caption A to caption B inside GxLayoutCaptions, and a PenState passes from the frame through the
 * focus mark to the lamp. Reordering those steps therefore changes fonts or outline colours, not
 * just what overlaps. Press offsets go into drawing coordinates but not into the returned
 * positions, so feeding a result into the next paint does not make the content drift.
 */
#include "ui/controls/gx_button_paint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPolygon>

namespace orvex {

// Reads the palette's current colour group, so the 3-D edge colours follow whichever group the
// caller's palette has selected.
GxSystemColors GxSystemColors::fromPalette(const QPalette& palette) {
    GxSystemColors c;
    c.btnFace = palette.color(QPalette::Button);
    c.btnShadow = palette.color(QPalette::Dark);
    c.btnHighlight = palette.color(QPalette::Light);
    c.light3d = palette.color(QPalette::Midlight);
    c.darkShadow3d = palette.color(QPalette::Shadow);
    return c;
}

// A system role is looked up at paint time, so such a colour follows palette changes; with no role
// the stored RGB is used.
QColor GxColor::resolve(const GxSystemColors& sys) const {
    switch (role_) {
        case GxSysColor::BtnFace:
            return sys.btnFace;
        case GxSysColor::BtnShadow:
            return sys.btnShadow;
        case GxSysColor::BtnHighlight:
            return sys.btnHighlight;
        case GxSysColor::None:
            break;
    }
    return rgb_;
}

int GxDeviceTextMetrics::height(const QFont& font) const {
    // Without a device the metrics fall back to Qt's default resolution.
    return device_ ? QFontMetrics(font, device_).height() : QFontMetrics(font).height();
}

int GxDeviceTextMetrics::width(const QFont& font, const QString& text) const {
    return device_ ? QFontMetrics(font, device_).horizontalAdvance(text)
                   : QFontMetrics(font).horizontalAdvance(text);
}

QRgb GxGradientRow(QRgb top, QRgb bottom, int row, int height) {
    // Also keeps the division by height - 1 below from dividing by zero on a one-row button.
    if (height <= 1) return top;
    // Integer arithmetic on purpose: the row colours are defined by truncating division, so a
    // channel that falls by 1 over the whole height only changes on the last row.
    const auto channel = [&](int b, int e) { return b + ((e - b) * row) / (height - 1); };
    // For a channel going from 10 to 0 over 4 rows, the steps -10/3 and -20/3 truncate to -3 and
    // -6, giving 10, 7, 4, 0.
    return qRgb(channel(qRed(top), qRed(bottom)), channel(qGreen(top), qGreen(bottom)),
                channel(qBlue(top), qBlue(bottom)));
}

void GxSwitchCaptions(bool activate, bool chgText, bool push, const GxCaptionTexts& texts,
                      QString& captionA, QString& captionB) {
    // All three flags are needed for the on-texts. In any other combination a caption with an
    // on-text gets its off-text, even an empty one, which blanks it.
    const bool on = activate && chgText && push;
    // Both branches look at the on-texts: a caption without an on-text is left as it was set.
    if (!texts.onA.isEmpty()) captionA = on ? texts.onA : texts.offA;
    if (!texts.onB.isEmpty()) captionB = on ? texts.onB : texts.offB;
}

namespace {

// The pen the outline steps leave behind; the lamp is outlined with whatever is current.
struct PenState {
    QColor color{0, 0, 0};
    bool alternate = false;  // every other pixel only
};

void fillSpan(QPainter& p, int x, int y, int w, int h, const QColor& c) {
    // Drops empty or negative spans, which arise when a ring is one pixel wide or high.
    if (w > 0 && h > 0) p.fillRect(x, y, w, h, c);
}

// One pixel ring on the border of r: the top-left colour along the top row and left column, the
// bottom-right colour along the bottom row and right column (both far corners included), which
// is how a 3-D edge catches the light from the top left.
void edgeRing(QPainter& p, const QRect& r, const QColor& tl, const QColor& br) {
    // The inner ring of a button two pixels wide or less has no area and is skipped here.
    if (r.width() <= 0 || r.height() <= 0) return;
    // The light strips stop one pixel short so the corners they share with the dark strips stay
    // dark. On a 4 x 3 ring the top covers columns 0 to 2 and the left rows 0 to 1, while the
    // bottom and right run their full length.
    fillSpan(p, r.left(), r.top(), r.width() - 1, 1, tl);
    fillSpan(p, r.left(), r.top(), 1, r.height() - 1, tl);
    fillSpan(p, r.left(), r.bottom(), r.width(), 1, br);
    fillSpan(p, r.right(), r.top(), 1, r.height(), br);
}

// The pixels of r's border ring where (x + y) is even: a dotted outline.
QPolygon dottedRing(const QRect& r) {
    QPolygon pts;
    if (r.width() <= 0 || r.height() <= 0) return pts;
    const auto add = [&](int x, int y) {
        if (((x + y) & 1) == 0) pts << QPoint(x, y);
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        add(x, r.top());
        // Skips the second point on a one-row ring. The focus mark is drawn with XOR, where a
        // point listed twice could cancel itself out.
        if (r.bottom() != r.top()) add(x, r.bottom());
    }
    // The corners were added by the loop above, so the sides start below the top row and stop
    // before the bottom one.
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        add(r.left(), y);
        if (r.right() != r.left()) add(r.right(), y);
    }
    return pts;
}

void outlineRect(QPainter& p, const QRect& r, const PenState& pen) {
    if (!pen.alternate) {
        edgeRing(p, r, pen.color, pen.color);
        return;
    }
    p.save();
    // Width 0 makes a cosmetic pen, one pixel wide whatever the painter's scale.
    p.setPen(QPen(pen.color, 0));
    p.drawPoints(dottedRing(r));
    p.restore();
}

// Rounded-rectangle outline through the pixels from (l, t) to (r - 1, b - 1), corner ellipse
// d x d, as a one-pixel pen.
void roundedOutline(QPainter& p, int l, int t, int r, int b, int d, const PenState& pen) {
    if (r - l <= 0 || b - t <= 0) return;
    QPen qpen(pen.color, 0);
    if (pen.alternate) qpen.setDashPattern({1.0, 1.0});
    p.save();
    p.setPen(qpen);
    p.setBrush(Qt::NoBrush);
    // The focus mark passes the diameter less 2, which can go below zero; that becomes a square
    // corner.
    const qreal radius = d > 0 ? d / 2.0 : 0.0;
    // A one-pixel pen covers one column and row more than the rectangle's size, hence the extra
    // -1. With l = 0 and r = 100 the width is 99 and the outline covers columns 0 to 99.
    p.drawRoundedRect(QRect(l, t, r - l - 1, b - t - 1), radius, radius);
    p.restore();
}

void drawGradation(QPainter& p, const GxButtonPaintState& s) {
    // A latched button swaps both ends of the gradient, and each pixel row is then filled with one
    // colour across the full width.
    const GxColor& beginColor = s.latched() ? s.psGradBeginColor : s.gradBeginColor;
    const GxColor& endColor = s.latched() ? s.psGradEndColor : s.gradEndColor;
    const QRgb top = beginColor.resolve(s.system).rgb();
    const QRgb bottom = endColor.resolve(s.system).rgb();
    for (int row = 0; row < s.height; ++row)
        fillSpan(p, 0, row, s.width, 1, QColor(GxGradientRow(top, bottom, row, s.height)));
}

QImage withTransparentColour(const QImage& src) {
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    // The bottom-left pixel picks the colour to clear, so the image needs at least one row. The
    // key is copied before the loop because the loop clears that pixel too. The comparison
    // includes alpha.
    const QRgb key = img.pixel(0, img.height() - 1);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (line[x] == key) line[x] = 0;
    }
    return img;
}

// The embossed grey of a disabled image: its dark pixels once in the highlight colour one pixel
// right and down, then in the shadow colour on top.
void drawDisabledImage(QPainter& p, const QImage& src, int x, int y, const GxSystemColors& sys) {
    const QImage img = src.convertToFormat(QImage::Format_ARGB32);
    QImage highlight(img.size(), QImage::Format_ARGB32);
    QImage shadow(img.size(), QImage::Format_ARGB32);
    highlight.fill(Qt::transparent);
    shadow.fill(Qt::transparent);
    for (int row = 0; row < img.height(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(row));
        for (int col = 0; col < img.width(); ++col) {
            // Mostly transparent pixels and light ones drop out, leaving just the dark shapes.
            // Pure red has a grey value of 87 and is kept; yellow, at 215, is not.
            if (qAlpha(line[col]) >= 128 && qGray(line[col]) < 128) {
                highlight.setPixel(col, row, sys.btnHighlight.rgb());
                shadow.setPixel(col, row, sys.btnShadow.rgb());
            }
        }
    }
    p.drawImage(x + 1, y + 1, highlight);
    p.drawImage(x, y, shadow);
}

void drawImage(QPainter& p, const GxButtonPaintState& s, GxPaintResult& result) {
    const GxImageState& im = s.image;
    // Leaving here keeps the positions GxDrawButton put into the result.
    if (!im.visible || !im.picture.hasGraphic()) return;
    const QImage& graphic = im.picture.image;
    // Centring replaces the stored position. A 16-pixel image in a 30-pixel button lands at 7; an
    // image larger than the button gets a negative position and hangs over both edges.
    if (im.vertCenter) result.imageTop = (s.height - graphic.height()) / 2;
    if (im.horzCenter) result.imageLeft = (s.width - graphic.width()) / 2;
    // The offset goes into x and y alone, so the reported position stays that of the unpressed
    // button.
    const int d = s.pressOffset();
    int x = result.imageLeft + d;
    int y = result.imageTop + d;

    // Icons are finished here, so stretching and the transparent colour do not apply to them.
    if (im.picture.kind == GxGraphicKind::Icon) {
        if (s.disabledLook())
            drawDisabledImage(p, graphic, x, y, s.system);
        else
            p.drawImage(x, y, graphic);
        return;
    }

    QImage work = graphic;
    // Stretching fills the button from its corner and reports centring as switched off. These
    // results are written even when the button has no area and nothing is drawn.
    if (im.stretch) {
        result.imageTop = 0;
        result.imageLeft = 0;
        result.imageVertCenter = false;
        result.imageHorzCenter = false;
        x = d;
        y = d;
        work =
            s.width > 0 && s.height > 0
                ? graphic.scaled(s.width, s.height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                : QImage();
        if (work.isNull()) return;
    }
    // Tested before the disabled look, so a transparent image keeps its own colours on a disabled
    // button.
    if (im.transparent)
        // A transparent image stays put while pressed.
        p.drawImage(result.imageLeft, result.imageTop, withTransparentColour(work));
    else if (s.disabledLook())
        drawDisabledImage(p, work, x, y, s.system);
    else
        p.drawImage(x, y, work);
}

void drawFrame(QPainter& p, const GxButtonPaintState& s, PenState& pen) {
    const QRect rect(0, 0, s.width, s.height);
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    const GxSystemColors& c = s.system;
    switch (s.buttonStyle) {
        case TGxButtonStyle::bsNormal:
            // This branch leaves a mid-grey pen behind. The raised and flat frames draw with
            // edgeRing and leave the pen as it came in, so a lamp after them gets the caller's
            // black outline unless the focus mark changes it.
            if (s.mouseDown || s.latched()) {
                pen = {c.btnShadow, false};
                outlineRect(p, rect, pen);
                pen = {QColor(128, 128, 128), false};
                outlineRect(p, inner, pen);
            } else {
                edgeRing(p, rect, c.light3d, c.darkShadow3d);
                edgeRing(p, inner, c.btnHighlight, c.btnShadow);
            }
            break;
        case TGxButtonStyle::bsFlat:
            switch (s.flatFrameType) {
                case TGxBtnFrameType::bffFlat:
                    edgeRing(p, rect, c.btnShadow, c.btnShadow);
                    edgeRing(p, inner, c.btnFace, c.btnFace);
                    break;
                case TGxBtnFrameType::bffEtched:
                    edgeRing(p, rect, c.btnShadow, c.btnHighlight);
                    edgeRing(p, inner, c.btnHighlight, c.btnShadow);
                    break;
                case TGxBtnFrameType::bffBump:
                    edgeRing(p, rect, c.light3d, c.darkShadow3d);
                    edgeRing(p, inner, c.darkShadow3d, c.light3d);
                    break;
            }
            break;
        case TGxButtonStyle::bsRoundRect:
            pen = {QColor(117, 117, 117), false};
            roundedOutline(p, 0, 0, s.width, s.height, s.roundDiameter, pen);
            break;
        case TGxButtonStyle::bsFlatNoFrame:
        case TGxButtonStyle::bsRoundRectNoFrame:
            break;
    }
}

void drawFocus(QPainter& p, const GxButtonPaintState& s, PenState& pen) {
    if (s.buttonStyle == TGxButtonStyle::bsRoundRect ||
        s.buttonStyle == TGxButtonStyle::bsRoundRectNoFrame) {
        // This dotted pen stays current, so a lamp on a focused rounded button is outlined in dots
        // as well. The rectangular mark below leaves the pen alone.
        pen = {QColor(32, 32, 32), true};
        roundedOutline(p, 2, 2, s.width - 2, s.height - 2, s.roundDiameter - 2, pen);
        return;
    }
    // With a width of 100 the mark spans columns 3 to 96; the adjustments below move the right end
    // to 97 for a bump frame and 95 for an etched one.
    int right = s.width - 3;
    int bottom = s.height - 3;
    if (s.buttonStyle == TGxButtonStyle::bsFlat) {
        // Keep the mark clear of the wider bump and the narrower etched edge.
        if (s.flatFrameType == TGxBtnFrameType::bffBump) {
            ++right;
            ++bottom;
        } else if (s.flatFrameType == TGxBtnFrameType::bffEtched) {
            --right;
            --bottom;
        }
    }
    // A dotted rectangle that inverts what is under it, so it shows on any gradient.
    p.save();
    // XOR with white flips every bit of a colour channel, so 192 becomes 63.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(QColor(255, 255, 255), 0));
    p.drawPoints(dottedRing(QRect(QPoint(3, 3), QPoint(right - 1, bottom - 1))));
    // Ends the XOR mode; the lamp is drawn next and must be painted normally.
    p.restore();
}

void drawLamp(QPainter& p, const GxButtonPaintState& s, const PenState& pen) {
    // Centred vertically without a press offset, so the lamp stays put while the captions move.
    // With height 25 and size 9 its top is at 8.
    const int top = (s.height - s.ledSize) / 2;
    const QRect lamp(2, top, s.ledSize, s.ledSize);
    const GxColor& fill = s.latched() ? s.ledOnColor : s.ledOffColor;
    p.fillRect(lamp, fill.resolve(s.system));
    outlineRect(p, lamp, pen);
}

// Draws one caption line into `layout`; `current` is the canvas font, which the centred, left and
// right alignments replace with the state's font (and which stays replaced for what follows).
void layoutCaption(const GxButtonPaintState& s, const GxTextMetrics& m, const GxCaptionState& cap,
                   int top, GxFont& current, GxCaptionLayout& layout) {
    const QString& text = cap.text;
    const int n = static_cast<int>(text.size());
    // An empty caption returns before touching the font, so caption B then starts from the font
    // the layout began with.
    if (n == 0) return;
    TGxBtnAlignment align = cap.alignment;
    // A single character has no gaps to spread, and the division by n - 1 further down would be by
    // zero.
    if (align == TGxBtnAlignment::taEven && n == 1) align = TGxBtnAlignment::taCenter;

    int x = 0;
    switch (align) {
        case TGxBtnAlignment::taCenter:
            // The midpoint of the area right of the lamp's width: for a width of 100 and a lamp of
            // 10 this is 55, halfway between 10 and 100.
            x = (s.width + s.ledSize) / 2;
            break;
        case TGxBtnAlignment::taLeft:
        case TGxBtnAlignment::taEven:
            x = cap.left + s.ledSize + 2;
            break;
        case TGxBtnAlignment::taRight:
            // Here x is the right end of the text; the text width is subtracted when the run is
            // made.
            x = s.width - cap.right - 2;
            break;
    }
    const int d = s.pressOffset();
    x += d;
    const int y = top + d;

    // An evenly spread caption takes the font and colour it inherits, so its look can depend on
    // the caption laid out before it.
    if (align != TGxBtnAlignment::taEven) current = s.latched() ? s.psFont : s.font;
    const QFont& font = current.font;

    struct Pass {
        int dx;
        QColor color;
    };
    std::vector<Pass> passes;
    if (s.disabledLook()) {
        // The highlight copy goes first, shifted one pixel right and down, so the shadow copy
        // covers it where they overlap.
        passes.push_back({1, s.system.btnHighlight});
        passes.push_back({0, s.system.btnShadow});
    } else {
        passes.push_back({0, current.color.resolve(s.system)});
    }

    const int total = m.width(font, text);
    for (const Pass& pass : passes) {
        const int px = x + pass.dx;
        const int py = y + pass.dx;
        switch (align) {
            case TGxBtnAlignment::taCenter:
                layout.runs.push_back({px - total / 2, py, text, font, pass.color});
                break;
            case TGxBtnAlignment::taLeft:
                layout.runs.push_back({px, py, text, font, pass.color});
                break;
            case TGxBtnAlignment::taRight:
                layout.runs.push_back({px - total, py, text, font, pass.color});
                break;
            case TGxBtnAlignment::taEven: {
                // Space runs from the left start to the right margin. With width 100, no lamp and
                // margins of 4 it is 88. Four characters totalling 57 leave 31 pixels for three
                // gaps: 11, 10, 10. At a total of 93 the -5 is shared as -2, -2, -1, and the
                // characters move closer together.
                const int space = s.width - (cap.left + s.ledSize + 2) - cap.right - 2;
                // Truncating division: the remainder (with the sign of space - total) is handed
                // out one pixel per gap from the first, so the last character ends at the margin.
                const int gap = (space - total) / (n - 1);
                // The remainder is smaller in size than the number of gaps, so it is used up
                // before the last character is placed.
                int rest = (space - total) % (n - 1);
                int cx = px;
                for (int i = 0; i < n; ++i) {
                    const QString ch = text.mid(i, 1);
                    layout.runs.push_back({cx, py, ch, font, pass.color});
                    cx += m.width(font, ch) + gap;
                    if (rest > 0) {
                        ++cx;
                        --rest;
                    } else if (rest < 0) {
                        --cx;
                        ++rest;
                    }
                }
                break;
            }
        }
    }
}

}  // namespace

GxCaptionLayout GxLayoutCaptions(const GxButtonPaintState& s, const GxTextMetrics& m) {
    GxCaptionLayout layout;
    layout.captionTop = s.captionTop;
    // The line height hA is measured in this starting font, before caption A can replace it.
    GxFont current = s.latched() && !s.parentFont ? s.psFont : s.font;

    const bool hasA = !s.captionA.text.isEmpty();
    const bool hasB = !s.captionB.text.isEmpty();
    const int hA = m.height(current.font);
    int yA = s.captionTop;
    if (s.captionVertCenter) {
        // Two captions are centred as a block, counting hA for both lines. With height 40, hA 14
        // and line space 2, A starts at 5 and B at 21. A lone caption A starts at 14, one pixel
        // below the exact middle.
        yA = hasB ? (s.height - 2 * hA - s.captionLineSpace) / 2 : (s.height - hA) / 2 + 1;
        layout.captionTop = yA;
    }
    layout.topA = yA;
    layoutCaption(s, m, s.captionA, yA, current, layout);

    int yB = 0;
    if (s.captionVertCenter) {
        if (hasA) {
            yB = yA + hA + s.captionLineSpace;
        } else {
            // Measured after caption A had its turn at the canvas font.
            const int hB = m.height(current.font);
            yB = (s.height - hB) / 2;
            // Without caption A, the kept top is B's and replaces the value set from yA above.
            layout.captionTop = yB;
        }
    } else {
        // Without centring, the stored top is kept, and B moves up to it when A is empty.
        yB = s.captionTop + (hasA ? hA + s.captionLineSpace : 0);
    }
    layout.topB = yB;
    layoutCaption(s, m, s.captionB, yB, current, layout);
    return layout;
}

GxPaintResult GxDrawButton(QPainter& p, const GxButtonPaintState& s) {
    // Seeded from the state, so values that a step leaves alone come back unchanged.
    GxPaintResult result;
    result.captionTop = s.captionTop;
    result.imageLeft = s.image.left;
    result.imageTop = s.image.top;
    result.imageVertCenter = s.image.vertCenter;
    result.imageHorzCenter = s.image.horzCenter;

    p.save();
    // Outlines here are placed on exact pixels, and smoothing would blur them into their
    // neighbours.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);

    if (s.gradation)
        drawGradation(p, s);
    else
        fillSpan(p, 0, 0, s.width, s.height, (s.latched() ? s.psColor : s.color).resolve(s.system));

    drawImage(p, s, result);

    const GxDeviceTextMetrics metrics(p.device());
    const GxCaptionLayout layout = GxLayoutCaptions(s, metrics);
    // Reported before the press offset is added, since the layout applies that to the runs alone.
    result.captionTop = layout.captionTop;
    for (const GxTextRun& run : layout.runs) {
        p.setFont(run.font);
        p.setPen(run.color);
        // A run's y is the top of its text cell, while drawText expects the baseline, so the
        // ascent is added. The font has to be set first for the ascent to match.
        p.drawText(QPoint(run.x, run.y + p.fontMetrics().ascent()), run.text);
    }

    // Starts as solid black and is handed on from frame to focus mark to lamp, which is why the
    // order of these calls matters.
    PenState pen;
    drawFrame(p, s, pen);
    if (s.focused && s.hasFocus) drawFocus(p, s, pen);
    if (s.ledSize > 0) drawLamp(p, s, pen);

    p.restore();
    return result;
}

}  // namespace orvex
