#pragma once
// Everything that decides how a gradient button (TGxButton) looks, as plain values.
//
// The widget keeps its look in a GxButtonLook and makes a GxButtonPaintState of it before every
// paint, which it hands to GxDrawButton (gx_button_paint.h). Keeping the state a value lets the
// painting be checked pixel by pixel on a QImage without a window, and lets any canvas of the
// button's size be painted.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QString>

namespace orvex {

// Horizontal placement of one caption line. taEven spreads the characters over the whole width.
enum class TGxBtnAlignment { taCenter, taLeft, taRight, taEven };

// Frame and window shape. The two rounded styles also clip the widget to a rounded rectangle.
enum class TGxButtonStyle { bsNormal, bsFlat, bsFlatNoFrame, bsRoundRect, bsRoundRectNoFrame };

// The frame bsFlat draws.
enum class TGxBtnFrameType { bffFlat, bffEtched, bffBump };

// The system colour roles a button colour may refer to; resolved from the palette when painting,
// so a button follows the desktop's colour scheme like the standard buttons do.
enum class GxSysColor { None, BtnFace, BtnShadow, BtnHighlight };

// The palette colours the 3-D edges, the disabled look and the system colour roles are drawn in.
struct GxSystemColors {
    QColor btnFace{240, 240, 240};       // QPalette::Button
    QColor btnShadow{160, 160, 160};     // QPalette::Dark
    QColor btnHighlight{255, 255, 255};  // QPalette::Light
    QColor light3d{227, 227, 227};       // QPalette::Midlight: outer top-left of a raised edge
    QColor darkShadow3d{105, 105, 105};  // QPalette::Shadow: outer bottom-right of a raised edge

    static GxSystemColors fromPalette(const QPalette& palette);
};

// A button colour: a fixed RGB value or a reference to a system colour role.
class GxColor {
public:
    GxColor() = default;
    GxColor(const QColor& rgb)
        : rgb_(rgb) {}  // NOLINT: implicit on purpose, colours read naturally
    GxColor(int r, int g, int b) : rgb_(r, g, b) {}
    static GxColor system(GxSysColor role) {
        GxColor c;
        c.role_ = role;
        return c;
    }

    GxSysColor role() const { return role_; }
    bool isSystem() const { return role_ != GxSysColor::None; }
    QColor resolve(const GxSystemColors& sys) const;

    friend bool operator==(const GxColor& a, const GxColor& b) {
        return a.role_ == b.role_ && (a.role_ != GxSysColor::None || a.rgb_ == b.rgb_);
    }

private:
    QColor rgb_{0, 0, 0};
    GxSysColor role_ = GxSysColor::None;
};

// A font with its colour, as the caption passes need both.
struct GxFont {
    QFont font;
    GxColor color{0, 0, 0};
};

// What a button's picture holds. Only bitmaps and icons are ever drawn; anything else handed to
// the picture is dropped by the widget.
enum class GxGraphicKind { None, Bitmap, Icon, Other };

struct GxPicture {
    GxGraphicKind kind = GxGraphicKind::None;
    QImage image;

    static GxPicture bitmap(const QImage& img) { return {GxGraphicKind::Bitmap, img}; }
    static GxPicture icon(const QImage& img) { return {GxGraphicKind::Icon, img}; }
    bool isBitmapOrIcon() const {
        return kind == GxGraphicKind::Bitmap || kind == GxGraphicKind::Icon;
    }
    // True when there is something to draw (an empty bitmap draws nothing).
    bool hasGraphic() const { return isBitmapOrIcon() && !image.isNull(); }
};

struct GxCaptionState {
    QString text;
    TGxBtnAlignment alignment = TGxBtnAlignment::taCenter;
    int left = 0;   // margin used by taLeft and taEven
    int right = 0;  // margin used by taRight and taEven
};

struct GxImageState {
    GxPicture picture;
    int left = 10;
    int top = 0;
    bool transparent = false;
    bool visible = true;
    bool vertCenter = true;
    bool horzCenter = false;
    bool stretch = false;
};

// The look properties a button keeps, each stored once: the widget holds one of these and the
// painting reads it as the base of its state.
struct GxButtonLook {
    TGxButtonStyle buttonStyle = TGxButtonStyle::bsNormal;
    TGxBtnFrameType flatFrameType = TGxBtnFrameType::bffFlat;
    int roundDiameter = 10;

    bool gradation = true;
    GxColor color = GxColor::system(GxSysColor::BtnFace);
    GxColor psColor = GxColor::system(GxSysColor::BtnFace);
    GxColor gradBeginColor{255, 255, 255};
    GxColor gradEndColor{192, 192, 192};
    GxColor psGradBeginColor{255, 255, 255};
    GxColor psGradEndColor{192, 192, 192};

    GxColor fontColor{0, 0, 0};  // the colour of the widget's own font (QWidget::font())
    GxFont psFont;

    int captionLineSpace = 4;
    int captionTop = 0;
    bool captionVertCenter = true;

    int ledSize = 0;
    GxColor ledOnColor{0, 128, 0};
    GxColor ledOffColor{255, 0, 0};

    bool alternative = false;
    bool push = false;
    bool hasFocus = true;  // the HasFocus property: focus, press and disabled effects
};

// One paint's input: the look, with what the widget adds at paint time (size, font, parent
// colour, captions and image from their parts, pointer, focus and the palette).
struct GxButtonPaintState : GxButtonLook {
    int width = 75;
    int height = 26;

    GxFont font;
    bool parentFont = true;

    GxCaptionState captionA;
    GxCaptionState captionB;

    GxImageState image;

    bool mouseDown = false;  // the left button is held on the button
    bool enabled = true;
    bool focused = false;  // the focused control of the active window

    GxSystemColors system;

    bool latched() const { return alternative && push; }
    // Image and captions move one pixel right and down while pressed.
    int pressOffset() const { return hasFocus && mouseDown ? 1 : 0; }
    // Captions get the embossed highlight/shadow look and images the disabled look.
    bool disabledLook() const { return !enabled && hasFocus; }
};

}  // namespace orvex
