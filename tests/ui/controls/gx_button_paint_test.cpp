// Painting of the gradient button, checked pixel by pixel on a QImage and, for the caption
// arithmetic, on text runs laid out with made-up glyph sizes.

#include "ui/controls/gx_button_paint.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <functional>
#include <vector>

namespace orvex {
namespace {

// Fills the image before painting, so a pixel that still has this colour was not touched by the
// painter.
const QRgb kSentinel = qRgb(1, 2, 3);
// The face colour of the plain button. Its three channels differ, so a swap of red and blue would
// show up in a probe as well.
const QRgb kFace = qRgb(50, 100, 150);

// Colours that differ from each other and from every face colour, so a probe names its source.
GxSystemColors distinctSystemColors() {
    // Four of the five have a blue channel one off from a pure grey, so that they cannot be taken
    // for the fixed greys 117 and 128 that the frame tests expect from pens.
    GxSystemColors c;
    c.btnFace = QColor(201, 201, 201);
    c.btnShadow = QColor(160, 160, 161);
    c.btnHighlight = QColor(254, 254, 253);
    c.light3d = QColor(227, 227, 228);
    c.darkShadow3d = QColor(105, 105, 106);
    return c;
}

// A plain-faced, frameless button: only what a test turns on shows up.
GxButtonPaintState plainState(int w, int h) {
    // hasFocus and enabled keep their defaults here. Tests that set mouseDown or focused, or clear
    // enabled, and nothing else expect the press offset, the focus mark or the embossing to show,
    // and then clear hasFocus to make it go away.
    GxButtonPaintState s;
    s.width = w;
    s.height = h;
    s.gradation = false;
    s.color = QColor(kFace);
    s.buttonStyle = TGxButtonStyle::bsFlatNoFrame;
    s.system = distinctSystemColors();
    return s;
}

// Without w and h the image is as large as the button, but at least 1 by 1, so that a button of
// size 0 still gets an image that can be painted on. Pass a size to see what happens outside the
// button.
QImage paint(const GxButtonPaintState& s, int w = -1, int h = -1) {
    QImage img(w > 0 ? w : std::max(s.width, 1), h > 0 ? h : std::max(s.height, 1),
               QImage::Format_RGB32);
    img.fill(kSentinel);
    QPainter p(&img);
    GxDrawButton(p, s);
    return img;
}

// Drops the alpha byte: pixel() reports an opaque pixel as 0xFF in the top byte, and the expected
// values are compared without it. The position must lie inside the image.
QRgb px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
QRgb rgb(const QColor& c) { return c.rgb() & 0xFFFFFF; }
QRgb rgb(QRgb c) { return c & 0xFFFFFF; }

// Turns a colour into text so that a failed comparison prints its channels and not one large
// number. It reads just red, green and blue, so a value with alpha and one masked by px() give the
// same text.
std::string name(QRgb c) {
    return "RGB(" + std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," +
           std::to_string(qBlue(c)) + ")";
}

// Bounding box of every pixel that is not `face`.
QRect inkBox(const QImage& img, QRgb face) {
    // Starts as a null rectangle, which a union replaces with the other operand, so the box grows
    // from the first differing pixel. An image with no ink gives an empty box, which callers can
    // test with isEmpty().
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (px(img, x, y) != rgb(face)) box |= QRect(x, y, 1, 1);
    return box;
}

// Compares without alpha on both sides, so constants made with qRgb can be passed as they are.
int countColour(const QImage& img, QRgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (px(img, x, y) == rgb(c)) ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Gradient

TEST(GxGradient, RowsFollowTheTruncatingFormula) {
    // Each channel is begin + (end - begin) * i / (height - 1) in integers, cut toward zero. Red
    // falls by 103 over 39 steps: row 1 gives -103 / 39 = -2, so 253, where rounding would give
    // 252; row 20 gives -2060 / 39 = -52, so 203.
    GxButtonPaintState s = plainState(20, 40);
    s.gradation = true;
    s.gradBeginColor = GxColor(255, 255, 255);
    s.gradEndColor = GxColor(152, 254, 198);
    const QImage img = paint(s);

    struct Row {
        int row;
        QRgb colour;
    };
    // Green stays 255 until the last row: 255 + (-1 * i) / 39 is 0 for every i < 39.
    const Row rows[] = {{0, qRgb(255, 255, 255)},
                        {1, qRgb(253, 255, 254)},
                        {20, qRgb(203, 255, 226)},
                        {38, qRgb(155, 255, 200)},
                        {39, qRgb(152, 254, 198)}};
    for (const Row& r : rows) {
        // Checks the whole row, since the gradient runs from top to bottom and must not vary
        // across. The assertion ends the test at the first wrong pixel, which saves a message for
        // each column.
        for (int x = 0; x < s.width; ++x)
            ASSERT_EQ(px(img, x, r.row), rgb(r.colour)) << "row " << r.row << " column " << x;
        // The row function called on its own must agree with what was painted. Its last argument
        // is the full height, 40, and not the divisor 39.
        EXPECT_EQ(GxGradientRow(qRgb(255, 255, 255), qRgb(152, 254, 198), r.row, 40) & 0xFFFFFF,
                  rgb(r.colour));
    }
}

TEST(GxGradient, HeightOneIsTheTopColourAndHeightZeroDrawsNothing) {
    // At height 1 the divisor height - 1 of the row formula is 0, so this row cannot come from the
    // division; it has to be the begin colour.
    GxButtonPaintState s = plainState(10, 1);
    s.gradation = true;
    s.gradBeginColor = GxColor(10, 20, 30);
    s.gradEndColor = GxColor(200, 210, 220);
    const QImage one = paint(s);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(one, x, 0), qRgb(10, 20, 30) & 0xFFFFFF);

    s.height = 0;
    // A button of height 0 has no pixels of its own to look at, so the image gets its own size of
    // 10 by 4.
    const QImage none = paint(s, 10, 4);
    // All 10 * 4 = 40 pixels still have the fill colour, so nothing was drawn outside the empty
    // button either.
    EXPECT_EQ(countColour(none, kSentinel), 40);
}

TEST(GxGradient, LatchedUsesThePushedColoursOnlyWithAlternative) {
    // top and bottom are the expected colours of the first and last row. For a plain face they are
    // the same; for a gradient they are its two ends, which the row formula reaches exactly.
    struct Case {
        const char* name;
        bool gradation;
        bool alternative;
        bool push;
        QRgb top;
        QRgb bottom;
    };
    // All six colours differ, so a wrong result shows which of the state's colour fields was used
    // by mistake.
    const QRgb gb = qRgb(250, 250, 250), ge = qRgb(100, 100, 100);
    const QRgb pb = qRgb(240, 10, 10), pe = qRgb(10, 240, 10);
    const QRgb colour = qRgb(70, 80, 90), psColour = qRgb(90, 80, 70);
    const Case cases[] = {
        {"gradient released", true, true, false, gb, ge},
        {"gradient latched", true, true, true, pb, pe},
        {"push without alternative shows nothing", true, false, true, gb, ge},
        {"plain released", false, true, false, colour, colour},
        {"plain latched", false, true, true, psColour, psColour},
    };
    for (const Case& c : cases) {
        GxButtonPaintState s = plainState(30, 20);
        s.gradation = c.gradation;
        s.gradBeginColor = QColor(gb);
        s.gradEndColor = QColor(ge);
        s.psGradBeginColor = QColor(pb);
        s.psGradEndColor = QColor(pe);
        s.color = QColor(colour);
        s.psColor = QColor(psColour);
        s.alternative = c.alternative;
        s.push = c.push;
        const QImage img = paint(s);
        // Rows 0 and 19 are the first and last of a button 20 high. Column 15 stands for the whole
        // row.
        EXPECT_EQ(px(img, 15, 0), rgb(c.top)) << c.name;
        EXPECT_EQ(px(img, 15, 19), rgb(c.bottom)) << c.name;
    }
}

TEST(GxGradient, SystemColoursResolveFromThePalette) {
    GxButtonPaintState s = plainState(10, 10);
    // A system colour is stored as a reference and looked up in s.system while painting, so the
    // expected value comes from the state and not from the desktop's theme.
    s.color = GxColor::system(GxSysColor::BtnFace);
    EXPECT_EQ(px(paint(s), 5, 5), rgb(s.system.btnFace));

    QPalette pal;
    // The palette's Button role feeds BtnFace and its Dark role feeds BtnShadow. The two values
    // differ, so swapped roles would fail.
    pal.setColor(QPalette::Button, QColor(11, 22, 33));
    pal.setColor(QPalette::Dark, QColor(44, 55, 66));
    const GxSystemColors sys = GxSystemColors::fromPalette(pal);
    EXPECT_EQ(GxColor::system(GxSysColor::BtnFace).resolve(sys), QColor(11, 22, 33));
    EXPECT_EQ(GxColor::system(GxSysColor::BtnShadow).resolve(sys), QColor(44, 55, 66));
}

// ---------------------------------------------------------------------------------------------
// Caption layout with made-up glyphs: a cell is the font's pixel size high, each character
// `charWidth` wide.

class FakeMetrics : public GxTextMetrics {
public:
    // The width ignores the font while the height follows it. A wrong font choice therefore moves
    // the tops in these tests but leaves the x positions alone, which keeps the two kinds of error
    // apart.
    explicit FakeMetrics(int charWidth = 10) : charWidth_(charWidth) {}
    int height(const QFont& font) const override { return font.pixelSize(); }
    int width(const QFont&, const QString& text) const override {
        // size() counts UTF-16 units. The captions laid out with these metrics are plain ASCII, so
        // one unit is one character.
        return charWidth_ * static_cast<int>(text.size());
    }

private:
    int charWidth_;
};

// Sets the size in pixels because FakeMetrics returns pixelSize() as the height; a font sized in
// points reports -1 there.
QFont pixelFont(int px) {
    QFont f;
    f.setPixelSize(px);
    return f;
}

// Keeps the runs in drawing order, which lets a test pair the runs of two passes by index.
std::vector<GxTextRun> runsAtTop(const GxCaptionLayout& l, int y) {
    std::vector<GxTextRun> out;
    for (const GxTextRun& r : l.runs)
        if (r.y == y) out.push_back(r);
    return out;
}

TEST(GxCaptionLayout, VerticalPlacement) {
    // The tops worked out: A alone sits at (40 - 24) / 2 + 1 = 9. With both captions the block is
    // 16 + 4 + 16 = 36 high, so A starts at (40 - 36) / 2 = 2 and B at 2 + 16 + 4 = 22. B alone is
    // centred at (40 - 16) / 2 = 12, while topA stays at 2.
    struct Case {
        const char* name;
        int height;
        int fontPx;
        const char* a;
        const char* b;
        bool vertCenter;
        int captionTop;
        bool mouseDown;
        bool hasFocus;
        int topA;
        int topB;
        // The top handed back to the caller: topA, or topB when A is empty. It leaves out the
        // press offset, as the pressed case shows with 7 kept and the run drawn at 8; otherwise a
        // value stored and used again would creep down with each press.
        int keptTop;
        int dx;  // press offset expected on the runs
    };
    // With a fixed top, B follows A at 7 + 24 + 4 = 35, but takes the fixed top itself when A is
    // empty. The last two rows differ in hasFocus alone, which decides whether mouseDown moves the
    // runs.
    const Case cases[] = {
        {"A alone centred", 40, 24, "AB", "", true, 0, false, true, 9, 37, 9, 0},
        {"A and B centred", 40, 16, "AB", "CD", true, 0, false, true, 2, 22, 2, 0},
        {"B alone centred", 40, 16, "", "CD", true, 0, false, true, 2, 12, 12, 0},
        {"fixed top 7", 40, 24, "AB", "CD", false, 7, false, true, 7, 35, 7, 0},
        {"fixed top B alone", 40, 24, "", "CD", false, 7, false, true, 7, 7, 7, 0},
        {"fixed top pressed", 40, 24, "AB", "CD", false, 7, true, true, 7, 35, 7, 1},
        {"pressed without HasFocus", 40, 24, "AB", "CD", false, 7, true, false, 7, 35, 7, 0},
    };
    const FakeMetrics metrics;
    for (const Case& c : cases) {
        GxButtonPaintState s = plainState(100, c.height);
        s.font.font = pixelFont(c.fontPx);
        s.captionA.text = QString::fromUtf8(c.a);
        s.captionB.text = QString::fromUtf8(c.b);
        s.captionVertCenter = c.vertCenter;
        s.captionTop = c.captionTop;
        s.mouseDown = c.mouseDown;
        s.hasFocus = c.hasFocus;
        const GxCaptionLayout l = GxLayoutCaptions(s, metrics);
        EXPECT_EQ(l.topA, c.topA) << c.name;
        EXPECT_EQ(l.topB, c.topB) << c.name;
        EXPECT_EQ(l.captionTop, c.keptTop) << c.name;
        // Runs are placed with the press offset on top of the computed tops.
        const int expectedRuns = (c.a[0] ? 1 : 0) + (c.b[0] ? 1 : 0);
        // An empty caption makes no run. This has to be an assertion that stops the test, because
        // front() and back() below are undefined on an empty list.
        ASSERT_EQ(static_cast<int>(l.runs.size()), expectedRuns) << c.name;
        if (c.a[0]) {
            EXPECT_EQ(l.runs.front().y, c.topA + c.dx) << c.name;
            // The text is 2 * 10 = 20 wide, so it starts 10 left of the middle at 50. The press
            // offset applies to x as well as y.
            EXPECT_EQ(l.runs.front().x, 50 - 10 + c.dx) << c.name;
        }
        // B's run comes after A's, so it is the last one. When B stands alone, front() and back()
        // are the same run.
        if (c.b[0]) {
            EXPECT_EQ(l.runs.back().y, c.topB + c.dx) << c.name;
        }
    }
}

TEST(GxCaptionLayout, HorizontalAlignments) {
    // Two pixels stay free at either side, before margins and lamp. Centred text starts at (100 -
    // 40) / 2 = 30, and a lamp of 10 pushes it by half its size to 35. Left-aligned text after the
    // lamp starts at 2 + 10 = 12; right-aligned text with margin 5 starts at 100 - 2 - 5 - 40 =
    // 53.
    struct Case {
        const char* name;
        int width;
        const char* text;
        TGxBtnAlignment align;
        int left;
        int right;
        int ledSize;
        std::vector<int> xs;  // left edge of each run
    };
    using A = TGxBtnAlignment;
    // In the even case with margins 5 and 3, W is 96 - 8 = 88 and the gap (88 - 40) / 3 = 16
    // without a rest. The characters start at 7, 33, 59 and 85, and the last ends at 95, which is
    // 100 - 2 - 3.
    const std::vector<Case> cases = {
        {"centre", 100, "ABCD", A::taCenter, 0, 0, 0, {30}},
        {"centre beside a lamp", 100, "ABCD", A::taCenter, 0, 0, 10, {35}},
        {"left after a lamp", 100, "ABCD", A::taLeft, 0, 0, 10, {12}},
        {"left margin", 100, "ABCD", A::taLeft, 5, 0, 0, {7}},
        {"right margin", 100, "ABCD", A::taRight, 0, 5, 0, {53}},
        // W = 96, T = 40: gap 18, rest 2 to the first two gaps; the last ends at 98.
        {"even", 100, "ABCD", A::taEven, 0, 0, 0, {2, 31, 60, 88}},
        {"even with margins", 100, "ABCD", A::taEven, 5, 3, 0, {7, 33, 59, 85}},
        {"even single character is centred", 100, "A", A::taEven, 0, 0, 0, {45}},
        // W = 17, T = 40: gap -7, rest -2 taken from the first two gaps: characters overlap.
        {"even wider than the space", 21, "ABCD", A::taEven, 0, 0, 0, {2, 4, 6, 9}},
    };
    const FakeMetrics metrics(10);
    for (const Case& c : cases) {
        GxButtonPaintState s = plainState(c.width, 40);
        s.font.font = pixelFont(16);
        s.ledSize = c.ledSize;
        s.captionA.text = QString::fromUtf8(c.text);
        s.captionA.alignment = c.align;
        s.captionA.left = c.left;
        s.captionA.right = c.right;
        const GxCaptionLayout l = GxLayoutCaptions(s, metrics);
        // Comparing the collected positions as a whole also catches a wrong number of runs: one
        // for a normal caption, one for each character of an even one.
        std::vector<int> xs;
        for (const GxTextRun& r : l.runs) xs.push_back(r.x);
        EXPECT_EQ(xs, c.xs) << c.name;
        // Correct positions alone would not show characters in the wrong order, so the texts of
        // the runs are joined and compared with the caption.
        if (c.align == A::taEven && c.xs.size() > 1) {
            QString joined;
            for (const GxTextRun& r : l.runs) joined += r.text;
            EXPECT_EQ(joined, s.captionA.text) << c.name << ": one run per character";
        }
    }
}

TEST(GxCaptionLayout, DisabledLookDrawsAHighlightCopyUnderAShadowCopy) {
    const FakeMetrics metrics(10);
    // Centred text gives one run in each pass and even text gives four, so both ways of building
    // runs are covered.
    for (const TGxBtnAlignment align : {TGxBtnAlignment::taCenter, TGxBtnAlignment::taEven}) {
        GxButtonPaintState s = plainState(100, 40);
        s.font.font = pixelFont(16);
        // Differs from the highlight and shadow colours, so the last part of the test can tell
        // that the caption's own colour is back.
        s.font.color = GxColor(1, 1, 1);
        s.captionA.text = QStringLiteral("ABCD");
        s.captionA.alignment = align;
        s.captionVertCenter = false;
        // With the top fixed at 7 the shadow copy lies at 7 and the highlight copy at 8, so the y
        // position alone tells the passes apart.
        s.captionTop = 7;
        s.enabled = false;

        const GxCaptionLayout disabled = GxLayoutCaptions(s, metrics);
        const auto highlight = runsAtTop(disabled, 8);
        const auto shadow = runsAtTop(disabled, 7);
        // If the two groups add up to the full list, no run lies at another height. The check for
        // an empty shadow group is needed too, since two empty groups would also be equal in size.
        ASSERT_EQ(highlight.size() + shadow.size(), disabled.runs.size());
        ASSERT_EQ(highlight.size(), shadow.size());
        ASSERT_FALSE(shadow.empty());
        // The highlight pass comes first (underneath), each run one pixel right of its shadow,
        // and the taEven pass starts again with the whole remainder.
        EXPECT_EQ(disabled.runs.front().y, 8);
        // At width 100 the even text has a rest of 2 to hand out, giving 2, 31, 60, 88. If the
        // second pass began with the rest used up, it would give 2, 30, 58, 86 and the difference
        // of one pixel would fail here.
        for (size_t i = 0; i < shadow.size(); ++i) {
            EXPECT_EQ(highlight[i].x, shadow[i].x + 1);
            EXPECT_EQ(highlight[i].color, s.system.btnHighlight);
            EXPECT_EQ(shadow[i].color, s.system.btnShadow);
        }

        // Without hasFocus a disabled caption is laid out like an enabled one: a single pass in
        // the font's colour, at the place where the shadow copy was. enabled is still false here.
        s.hasFocus = false;
        const GxCaptionLayout plain = GxLayoutCaptions(s, metrics);
        // Must stop the test on a mismatch, because the loop uses the same index for both lists.
        ASSERT_EQ(plain.runs.size(), shadow.size());
        for (size_t i = 0; i < plain.runs.size(); ++i) {
            EXPECT_EQ(plain.runs[i].x, shadow[i].x);
            EXPECT_EQ(plain.runs[i].y, 7);
            EXPECT_EQ(plain.runs[i].color, QColor(1, 1, 1));
        }
    }
}

// The canvas font: chosen once for the button (ParentFont keeps Font even when latched), then
// replaced by the centred, left and right captions, which pick PsFont when latched whatever
// ParentFont says; an even caption keeps whatever the canvas holds.
TEST(GxCaptionLayout, FontChoiceFollowsTheCanvasFont) {
    using A = TGxBtnAlignment;
    struct Case {
        const char* name;
        bool latched;
        bool parentFont;
        A alignA;
        A alignB;
        int topB;  // 7 + hA + 4, hA measured in the canvas font before caption A
        int fontA;
        int fontB;
    };
    // The parent-font cases separate measuring from drawing. In the centred one B's top is 7 + 16
    // + 4 = 27, measured with the 16 pixel font, although both captions are then drawn at 24. In
    // the mixed one the centred A leaves the 24 pixel font on the canvas and the even B takes it
    // over.
    const Case cases[] = {
        {"released", false, false, A::taCenter, A::taCenter, 27, 16, 16},
        {"latched, own font", true, false, A::taCenter, A::taCenter, 35, 24, 24},
        {"latched, parent font, centred", true, true, A::taCenter, A::taCenter, 27, 24, 24},
        {"latched, parent font, even", true, true, A::taEven, A::taEven, 27, 16, 16},
        {"latched, even after centred", true, true, A::taCenter, A::taEven, 27, 24, 24},
        {"latched, own font, even", true, false, A::taEven, A::taEven, 35, 24, 24},
    };
    const FakeMetrics metrics;
    for (const Case& c : cases) {
        GxButtonPaintState s = plainState(100, 60);
        s.font.font = pixelFont(16);
        s.psFont.font = pixelFont(24);
        s.parentFont = c.parentFont;
        // push has an effect just when alternative is set, so alternative stays on and the latched
        // column alone switches the state.
        s.alternative = true;
        s.push = c.latched;
        s.captionVertCenter = false;
        s.captionTop = 7;
        s.captionA = {QStringLiteral("AB"), c.alignA, 0, 0};
        s.captionB = {QStringLiteral("CD"), c.alignB, 0, 0};
        const GxCaptionLayout l = GxLayoutCaptions(s, metrics);
        EXPECT_EQ(l.topB, c.topB) << c.name;
        ASSERT_FALSE(l.runs.empty());
        // An even caption has a run for each character, but the first run still belongs to A and
        // the last to B, so the two ends are enough to check both fonts.
        EXPECT_EQ(l.runs.front().font.pixelSize(), c.fontA) << c.name;
        EXPECT_EQ(l.runs.back().font.pixelSize(), c.fontB) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Captions on real glyphs: only what geometry fixes is checked, never the glyph shapes.

class GxCaptionPixels : public ::testing::Test {
protected:
    // Black text on the plain face, on a button 100 by 40. Black is not a colour of the face or of
    // the embossing, so counting black pixels shows whether the caption was drawn in its own
    // colour.
    GxButtonPaintState captionState() {
        GxButtonPaintState s = plainState(100, 40);
        QFont f(QStringLiteral("Noto Sans CJK JP"));
        f.setPixelSize(20);
        f.setStyleStrategy(QFont::NoAntialias);  // pure colours, so passes can be told apart
        s.font = {f, GxColor(0, 0, 0)};
        s.captionA.text = QStringLiteral("接続");
        return s;
    }
};

TEST_F(GxCaptionPixels, CentredCaptionLiesInItsCell) {
    const GxButtonPaintState s = captionState();
    // Serves just as a device to measure on. It has the same format as the images from paint(), so
    // the font is measured for the kind of device it is drawn on.
    QImage probe(1, 1, QImage::Format_RGB32);
    const GxDeviceTextMetrics metrics(&probe);
    const int h = metrics.height(s.font.font);
    // The same rule as for caption A alone in the layout test: a cell 24 high would start at (40 -
    // 24) / 2 + 1 = 9.
    const int top = (40 - h) / 2 + 1;

    const QRect ink = inkBox(paint(s), kFace);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.top(), top);
    // bottom() is the last row inside the box, so it must be less than top + h, the first row
    // below the cell.
    EXPECT_LT(ink.bottom(), top + h);
    // Glyphs do not fill their cells evenly, so the middle of the ink may lie a little off the
    // middle of the button at 50.
    EXPECT_NEAR((ink.left() + ink.right()) / 2.0, 50.0, 3.0);
}

TEST_F(GxCaptionPixels, PressOffsetMovesTheCaptionOnlyWithHasFocus) {
    GxButtonPaintState s = captionState();
    const QImage released = paint(s);
    const QRect ink = inkBox(released, kFace);

    s.mouseDown = true;
    EXPECT_EQ(inkBox(paint(s), kFace), ink.translated(1, 1));
    // An equal box could still hold different ink, so the pixels themselves are compared after the
    // shift.
    EXPECT_EQ(paint(s).copy(ink.translated(1, 1)), released.copy(ink));

    s.hasFocus = false;
    EXPECT_EQ(inkBox(paint(s), kFace), ink);
}

TEST_F(GxCaptionPixels, DisabledCaptionIsEmbossedOnlyWithHasFocus) {
    GxButtonPaintState s = captionState();
    // Taken while the button is enabled, as the reference for the embossed box below.
    const QRect normalInk = inkBox(paint(s), kFace);
    s.enabled = false;

    const QImage embossed = paint(s);
    EXPECT_GT(countColour(embossed, rgb(s.system.btnShadow)), 0);
    EXPECT_GT(countColour(embossed, rgb(s.system.btnHighlight)), 0);
    // Both copies replace the caption's colour; a black pixel left over would mean that the normal
    // text was drawn as well.
    EXPECT_EQ(countColour(embossed, qRgb(0, 0, 0)), 0);
    // The shadow copy lies where the normal text was and the highlight copy one pixel right and
    // down, so the box grows by one at the right and bottom and keeps its top left corner.
    EXPECT_EQ(inkBox(embossed, kFace), normalInk.adjusted(0, 0, 1, 1));

    // The disabled look depends on hasFocus: without it the caption returns to black, with no
    // highlight pixels.
    s.hasFocus = false;
    const QImage plain = paint(s);
    EXPECT_GT(countColour(plain, qRgb(0, 0, 0)), 0);
    EXPECT_EQ(countColour(plain, rgb(s.system.btnHighlight)), 0);
}

// ---------------------------------------------------------------------------------------------
// Frames

TEST(GxFrame, EdgesOfEachStyle) {
    using S = TGxButtonStyle;
    using F = TGxBtnFrameType;
    const GxSystemColors c = distinctSystemColors();
    const QRgb grey128 = qRgb(128, 128, 128);
    struct Case {
        const char* name;
        S style;
        F frame;
        bool mouseDown;
        bool latched;
        // The frame is two rings, each with one colour for the top and left edges and one for the
        // bottom and right edges. A style without a frame shows the face in all four places.
        QRgb outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
    };
    // In the pressed and the latched normal style both rings have a single colour, so the button
    // looks sunken either way. The flat style's inner ring is the system's face colour, not the
    // button's own, which is why it expects btnFace where the frameless styles expect kFace.
    const Case cases[] = {
        {"normal raised", S::bsNormal, F::bffFlat, false, false, rgb(c.light3d),
         rgb(c.darkShadow3d), rgb(c.btnHighlight), rgb(c.btnShadow)},
        {"normal pressed", S::bsNormal, F::bffFlat, true, false, rgb(c.btnShadow), rgb(c.btnShadow),
         grey128, grey128},
        {"normal latched", S::bsNormal, F::bffFlat, false, true, rgb(c.btnShadow), rgb(c.btnShadow),
         grey128, grey128},
        {"flat", S::bsFlat, F::bffFlat, false, false, rgb(c.btnShadow), rgb(c.btnShadow),
         rgb(c.btnFace), rgb(c.btnFace)},
        {"flat pressed looks the same", S::bsFlat, F::bffFlat, true, true, rgb(c.btnShadow),
         rgb(c.btnShadow), rgb(c.btnFace), rgb(c.btnFace)},
        {"etched", S::bsFlat, F::bffEtched, false, false, rgb(c.btnShadow), rgb(c.btnHighlight),
         rgb(c.btnHighlight), rgb(c.btnShadow)},
        {"bump", S::bsFlat, F::bffBump, false, false, rgb(c.light3d), rgb(c.darkShadow3d),
         rgb(c.darkShadow3d), rgb(c.light3d)},
        {"flat no frame", S::bsFlatNoFrame, F::bffFlat, true, false, kFace, kFace, kFace, kFace},
        {"round no frame", S::bsRoundRectNoFrame, F::bffFlat, false, false, kFace, kFace, kFace,
         kFace},
    };
    const int w = 60, h = 30;
    for (const Case& k : cases) {
        GxButtonPaintState s = plainState(w, h);
        s.buttonStyle = k.style;
        s.flatFrameType = k.frame;
        s.mouseDown = k.mouseDown;
        s.alternative = true;
        s.push = k.latched;
        // A latched button takes its face from psColor. Giving it the normal face colour leaves
        // the frame as the one thing that can differ between the cases.
        s.psColor = QColor(kFace);
        const QImage img = paint(s);
        // Adds the case's name to each failure below, which otherwise would show just two colours.
        SCOPED_TRACE(k.name);
        // Each ring is probed at a corner and in the middle of two edges. The top right and bottom
        // left corners, where the two colours meet, are left out.
        EXPECT_EQ(name(px(img, 0, 0)), name(rgb(k.outerTopLeft)));
        EXPECT_EQ(name(px(img, w / 2, 0)), name(rgb(k.outerTopLeft)));
        EXPECT_EQ(name(px(img, 0, h / 2)), name(rgb(k.outerTopLeft)));
        EXPECT_EQ(name(px(img, w - 1, h - 1)), name(rgb(k.outerBottomRight)));
        EXPECT_EQ(name(px(img, w - 1, h / 2)), name(rgb(k.outerBottomRight)));
        EXPECT_EQ(name(px(img, w / 2, h - 1)), name(rgb(k.outerBottomRight)));
        EXPECT_EQ(name(px(img, 1, 1)), name(rgb(k.innerTopLeft)));
        EXPECT_EQ(name(px(img, w / 2, 1)), name(rgb(k.innerTopLeft)));
        EXPECT_EQ(name(px(img, w - 2, h - 2)), name(rgb(k.innerBottomRight)));
        EXPECT_EQ(name(px(img, w - 2, h / 2)), name(rgb(k.innerBottomRight)));
        // The third pixel from either corner is face again, so the frame is no more than two
        // pixels thick.
        EXPECT_EQ(name(px(img, 2, 2)), name(kFace));
        EXPECT_EQ(name(px(img, w - 3, h - 3)), name(kFace));
    }
}

TEST(GxFrame, RoundRectOutlineCutsTheCorners) {
    GxButtonPaintState s = plainState(60, 30);
    s.buttonStyle = TGxButtonStyle::bsRoundRect;
    const QImage img = paint(s);
    // The outline has a fixed grey and takes nothing from the system colours.
    const QRgb pen = qRgb(117, 117, 117) & 0xFFFFFF;
    EXPECT_EQ(px(img, 30, 0), pen);
    EXPECT_EQ(px(img, 30, 29), pen);
    EXPECT_EQ(px(img, 0, 15), pen);
    EXPECT_EQ(px(img, 59, 15), pen);
    // The corner pixels have the face colour and not the fill colour of the image: the outline
    // bends inward, but the face is still painted as a full rectangle.
    EXPECT_EQ(px(img, 0, 0), rgb(kFace));
    EXPECT_EQ(px(img, 59, 29), rgb(kFace));
    EXPECT_EQ(px(img, 30, 15), rgb(kFace));
}

// ---------------------------------------------------------------------------------------------
// Focus mark

TEST(GxFocus, DottedRectangleInsideTheFrame) {
    using S = TGxButtonStyle;
    using F = TGxBtnFrameType;
    struct Case {
        const char* name;
        S style;
        F frame;
        QRect mark;  // the pixels the mark runs through
    };
    const int w = 60, h = 30;
    // QRect built from two points includes both of them, so the normal mark runs from 3 to 56
    // across and from 3 to 26 down. The last case pairs bump with a style other than bsFlat, where
    // the frame type must not change the mark.
    const Case cases[] = {
        {"normal", S::bsNormal, F::bffFlat, QRect(QPoint(3, 3), QPoint(w - 4, h - 4))},
        {"flat", S::bsFlat, F::bffFlat, QRect(QPoint(3, 3), QPoint(w - 4, h - 4))},
        {"flat bump reaches one further", S::bsFlat, F::bffBump,
         QRect(QPoint(3, 3), QPoint(w - 3, h - 3))},
        {"flat etched stops one earlier", S::bsFlat, F::bffEtched,
         QRect(QPoint(3, 3), QPoint(w - 5, h - 5))},
        {"no frame", S::bsFlatNoFrame, F::bffBump, QRect(QPoint(3, 3), QPoint(w - 4, h - 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GxButtonPaintState s = plainState(w, h);
        s.buttonStyle = c.style;
        s.flatFrameType = c.frame;
        // The same button without the mark is the reference. Whatever differs between the two
        // images is the mark, so the frame's own pixels need no special handling.
        const QImage without = paint(s);
        s.focused = true;
        const QImage with = paint(s);
        int changed = 0;
        bool top = false, bottom = false, left = false, right = false;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (px(with, x, y) == px(without, x, y)) continue;
                ++changed;
                const bool onRing =
                    c.mark.contains(x, y) && (x == c.mark.left() || x == c.mark.right() ||
                                              y == c.mark.top() || y == c.mark.bottom());
                ASSERT_TRUE(onRing) << x << "," << y;
                // The mark inverts what is under it.
                EXPECT_EQ(px(with, x, y), px(without, x, y) ^ 0xFFFFFF);
                // The ring check above rejects pixels in wrong places but would accept a mark with
                // a side missing. These flags record that each of the four sides was reached.
                top |= y == c.mark.top();
                bottom |= y == c.mark.bottom();
                left |= x == c.mark.left();
                right |= x == c.mark.right();
            }
        }
        // The dots begin with a drawn pixel at the top left corner.
        EXPECT_NE(px(with, 3, 3), px(without, 3, 3));
        EXPECT_TRUE(top && bottom && left && right);
        // Dotted: about every other pixel of the ring.
        const int ring = 2 * (c.mark.width() + c.mark.height()) - 4;
        // The ring formula takes off 4 because width and height count each corner twice. The
        // normal mark is 54 by 24, so its ring has 2 * 78 - 4 = 152 pixels, of which about 76
        // should change.
        EXPECT_NEAR(changed, ring / 2, 2);

        s.hasFocus = false;
        EXPECT_EQ(paint(s), without) << "no mark without HasFocus";
    }
}

// Unlike the rectangular mark, this one is drawn with a fixed dark pen and does not invert what is
// below, so each changed pixel must have the pen's colour.
TEST(GxFocus, RoundedStylesDrawADottedRoundedMark) {
    GxButtonPaintState s = plainState(60, 30);
    s.buttonStyle = TGxButtonStyle::bsRoundRectNoFrame;
    const QImage without = paint(s);
    s.focused = true;
    const QImage with = paint(s);
    const QRgb pen = qRgb(32, 32, 32) & 0xFFFFFF;
    int changed = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (px(with, x, y) == px(without, x, y)) continue;
            ++changed;
            EXPECT_EQ(px(with, x, y), pen);
            // On the outline: inside (2, 2)-(57, 27) and near one of its edges (the corner
            // arcs stray a pixel or so from the straight edges).
            ASSERT_TRUE(x >= 2 && x <= 57 && y >= 2 && y <= 27) << x << "," << y;
            // The smallest of the four distances is the one to the nearest edge. A pixel in the
            // middle, such as (30, 15), has a distance of 12 and would fail.
            EXPECT_LE(std::min({x - 2, 57 - x, y - 2, 27 - y}), 2) << x << "," << y;
        }
    }
    // A low bound that just rules out a mark which is missing or mostly missing; the exact count
    // depends on how the arcs are drawn.
    EXPECT_GT(changed, 30);
    // Together the two checks want exactly one of two neighbours on the top edge to be drawn,
    // whichever of them the dot pattern starts with.
    EXPECT_TRUE(px(with, 30, 2) == pen || px(with, 31, 2) == pen);
    EXPECT_TRUE(px(with, 30, 2) != pen || px(with, 31, 2) != pen) << "dotted, not solid";
}

// ---------------------------------------------------------------------------------------------
// Lamp

TEST(GxLamp, SquareBesideTheCaptionOutlinedWithTheLastPen) {
    using S = TGxButtonStyle;
    // The test sets no lamp colours, so these are the ones a fresh state holds.
    const QRgb on = qRgb(0, 128, 0), off = qRgb(255, 0, 0);
    struct Case {
        const char* name;
        S style;
        bool latched;
        bool mouseDown;
        QRgb outline;
        QRgb fill;
    };
    // The outline colour comes from whatever pen the frame left behind: black when no frame was
    // drawn, 128 grey after the sunken frame and 117 grey after the round one. Changing the order
    // of frame and lamp, or the pens of the frame, changes these rows.
    const Case cases[] = {
        {"released", S::bsFlatNoFrame, false, false, qRgb(0, 0, 0), off},
        {"latched", S::bsFlatNoFrame, true, false, qRgb(0, 0, 0), on},
        {"pressed normal leaves the inner ring's pen", S::bsNormal, false, true,
         qRgb(128, 128, 128), off},
        {"round frame leaves its pen", S::bsRoundRect, false, false, qRgb(117, 117, 117), off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GxButtonPaintState s = plainState(60, 40);
        s.buttonStyle = c.style;
        // A lamp of 10 on a button 40 high starts at (40 - 10) / 2 = 15. The pressed case is
        // probed at the same points, so the lamp does not take part in the press offset.
        s.ledSize = 10;
        s.alternative = true;
        s.push = c.latched;
        s.psColor = QColor(kFace);
        s.mouseDown = c.mouseDown;
        const QImage img = paint(s);
        // (2, 15) to (12, 25), right and bottom edges excluded.
        for (const QPoint p : {QPoint(2, 15), QPoint(11, 15), QPoint(2, 24), QPoint(11, 24),
                               QPoint(6, 15), QPoint(2, 20)})
            EXPECT_EQ(name(px(img, p.x(), p.y())), name(rgb(c.outline))) << p.x() << "," << p.y();
        // The middle of the lamp and the last pixel inside its bottom right corner: the outline is
        // one pixel wide and the fill reaches up to it.
        EXPECT_EQ(name(px(img, 6, 20)), name(rgb(c.fill)));
        EXPECT_EQ(name(px(img, 10, 23)), name(rgb(c.fill)));
        // One pixel beyond the right, bottom and top edges, where the fill must not spill over.
        for (const QPoint p : {QPoint(12, 20), QPoint(6, 25), QPoint(6, 14)})
            EXPECT_NE(name(px(img, p.x(), p.y())), name(rgb(c.fill))) << p.x() << "," << p.y();
    }
}

// ---------------------------------------------------------------------------------------------
// Image

TEST(GxImage, PlacementStretchTransparencyAndStates) {
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    const GxSystemColors sys = distinctSystemColors();
    // On the 40 by 40 button this image lies at left 10 and top (40 - 6) / 2 = 17, so it covers x
    // 10 to 19 and y 17 to 22. Centred across, it starts at (40 - 10) / 2 = 15.
    QImage solid(10, 6, QImage::Format_RGB32);
    solid.fill(red);
    QImage keyed = solid.copy();
    keyed.setPixel(0, 5, blue);  // bottom-left: the transparent colour
    // A second pixel of the transparent colour away from the corner: it must vanish too, which
    // shows that the colour counts and not the position.
    keyed.setPixel(9, 5, blue);

    struct Probe {
        int x, y;
        QRgb colour;
    };
    struct Case {
        const char* name;
        std::function<void(GxButtonPaintState&)> setup;
        std::vector<Probe> probes;
        // The position and flags that GxDrawButton reports back. They leave out the press offset,
        // and stretching reports 0, 0 with both flags cleared. An image that is not drawn, being
        // invisible or of another kind, reports top 0, as no centring was worked out.
        int keptLeft, keptTop;
        bool keptVert, keptHorz;
    };
    const std::vector<Case> cases = {
        {"default: left 10, centred vertically",
         [](GxButtonPaintState&) {},
         {{10, 17, red},
          {19, 22, red},
          {9, 17, kFace},
          {10, 16, kFace},
          {20, 17, kFace},
          {10, 23, kFace}},
         10,
         17,
         true,
         false},
        {"centred horizontally",
         [](GxButtonPaintState& s) { s.image.horzCenter = true; },
         {{15, 17, red}, {24, 22, red}, {14, 17, kFace}, {25, 17, kFace}},
         15,
         17,
         true,
         true},
        {"fixed position",
         [](GxButtonPaintState& s) {
             s.image.vertCenter = false;
             s.image.top = 3;
             s.image.left = 4;
         },
         {{4, 3, red}, {3, 3, kFace}, {4, 2, kFace}},
         4,
         3,
         false,
         false},
        {"pressed moves one pixel",
         [](GxButtonPaintState& s) { s.mouseDown = true; },
         {{11, 18, red}, {20, 23, red}, {10, 17, kFace}},
         10,
         17,
         true,
         false},
        {"pressed without HasFocus stays",
         [](GxButtonPaintState& s) {
             s.mouseDown = true;
             // The probe at (20, 23) is where the last pixel would land after a shift, so it must
             // still show the face.
             s.hasFocus = false;
         },
         {{10, 17, red}, {20, 23, kFace}},
         10,
         17,
         true,
         false},
        {"transparent: bottom-left colour is left out and it does not move",
         [&](GxButtonPaintState& s) {
             s.image.picture = GxPicture::bitmap(keyed);
             s.image.transparent = true;
             // Pressed on purpose: a transparent bitmap stays in place where an opaque one moves,
             // so (10, 17) is red and (20, 23) is face.
             s.mouseDown = true;
         },
         {{10, 17, red}, {10, 22, kFace}, {19, 22, kFace}, {18, 22, red}, {20, 23, kFace}},
         10,
         17,
         true,
         false},
        {"stretched over the whole button",
         [](GxButtonPaintState& s) {
             s.image.stretch = true;
             // Set so that the result shows stretching clears it: the flag comes back as false.
             s.image.horzCenter = true;
         },
         {{0, 0, red}, {39, 39, red}, {20, 20, red}},
         0,
         0,
         false,
         false},
        {"stretched and pressed",
         [](GxButtonPaintState& s) {
             s.image.stretch = true;
             // The stretched image moves as well, which uncovers the face at (0, 0), while the
             // reported position stays at 0, 0.
             s.mouseDown = true;
         },
         {{0, 0, kFace}, {1, 1, red}, {39, 39, red}},
         0,
         0,
         false,
         false},
        {"disabled: embossed, no colour",
         [](GxButtonPaintState& s) { s.enabled = false; },
         {{10, 17, rgb(sys.btnShadow)},
          {19, 22, rgb(sys.btnShadow)},
          {20, 23, rgb(sys.btnHighlight)}},
         10,
         17,
         true,
         false},
        {"disabled without HasFocus draws normally",
         [](GxButtonPaintState& s) {
             s.enabled = false;
             s.hasFocus = false;
         },
         {{10, 17, red}, {20, 23, kFace}},
         10,
         17,
         true,
         false},
        {"invisible",
         [](GxButtonPaintState& s) { s.image.visible = false; },
         {{10, 17, kFace}, {10, 13, kFace}},
         10,
         0,
         true,
         false},
        {"icon ignores stretch and transparency",
         [&](GxButtonPaintState& s) {
             // The icon keeps its own size and its blue corner. Pressed, that corner moves from
             // (10, 22) to (11, 23), so the blue there shows both that transparency is ignored and
             // that the press offset applies.
             s.image.picture = GxPicture::icon(keyed);
             s.image.stretch = true;
             s.image.transparent = true;
             s.mouseDown = true;
         },
         {{0, 0, kFace}, {11, 18, red}, {11, 23, blue}},
         10,
         17,
         true,
         false},
        {"other graphic kinds are not drawn",
         [&](GxButtonPaintState& s) {
             s.image.picture = {GxGraphicKind::Other, solid};
         },
         {{10, 17, kFace}, {15, 20, kFace}},
         10,
         0,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GxButtonPaintState s = plainState(40, 40);
        s.image.picture = GxPicture::bitmap(solid);
        // Runs after the default picture is set, so that a case can replace it.
        c.setup(s);
        QImage img(40, 40, QImage::Format_RGB32);
        img.fill(kSentinel);
        // Paints here and not through paint(), which drops the result that is checked below.
        QPainter p(&img);
        const GxPaintResult r = GxDrawButton(p, s);
        p.end();
        for (const Probe& probe : c.probes)
            EXPECT_EQ(name(px(img, probe.x, probe.y)), name(rgb(probe.colour)))
                << probe.x << "," << probe.y;
        EXPECT_EQ(r.imageLeft, c.keptLeft);
        EXPECT_EQ(r.imageTop, c.keptTop);
        EXPECT_EQ(r.imageVertCenter, c.keptVert);
        EXPECT_EQ(r.imageHorzCenter, c.keptHorz);
    }
}

// ---------------------------------------------------------------------------------------------
// Caption-text switching

TEST(GxSwitchCaptions, OnTextsDecideWhichCaptionsSwitch) {
    // The on-text appears when activate, chgText and push are all true; if one of them is false,
    // the off-text does. Both depend on the caption having an on-text at all.
    struct Case {
        const char* name;
        bool activate, chgText, push;
        const char* onA;
        const char* offA;
        const char* expected;
    };
    const Case cases[] = {
        {"latched shows the on-text", true, true, true, "接続中", "接続", "接続中"},
        {"released shows the off-text", true, true, false, "接続中", "接続", "接続"},
        {"switching off still shows the off-text", true, false, true, "接続中", "接続", "接続"},
        {"Activate off shows the off-text", false, true, true, "接続中", "接続", "接続"},
        {"no on-text: untouched", true, true, true, "", "接続", "as set"},
    };
    for (const Case& c : cases) {
        // Starting texts that match none of the switching texts, so a caption that was left alone
        // can be recognised.
        QString a = QStringLiteral("as set");
        QString b = QStringLiteral("B as set");
        // The texts go in as on A, on B, off A, off B. B has an off-text but no on-text, so its
        // off-text must not appear in any case, even when A switches.
        GxSwitchCaptions(c.activate, c.chgText, c.push,
                         {QString::fromUtf8(c.onA), QString(), QString::fromUtf8(c.offA),
                          QStringLiteral("never")},
                         a, b);
        EXPECT_EQ(a, QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(b, QStringLiteral("B as set")) << c.name << ": B has no on-text";
    }
}

}  // namespace
}  // namespace orvex
