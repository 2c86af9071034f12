#include "ui/controls/gx_button.h"

#include <QAccessible>
#include <QCursor>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>

#include "ui/controls/controls_log.h"
#include "ui/controls/gx_button_accessible.h"

namespace orvex {

TGxButton::TGxButton(QWidget* parent) : QWidget(parent) { init(QString()); }

TGxButton::TGxButton(const QString& name, QWidget* parent) : QWidget(parent) { init(name); }

TGxButton::~TGxButton() = default;

void TGxButton::init(const QString& name) {
    InstallGxButtonAccessibility();
    setObjectName(name);
    resize(75, 26);
    setFocusPolicy(Qt::TabFocus);
    // Mouse moves are reported while hovering too, as they are for any control.
    setMouseTracking(true);
    // The face is painted whole on every paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    look_.psFont.font = font();

    // Escape reaches the cancel button from anywhere in its window.
    cancelShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancelShortcut_->setContext(Qt::WindowShortcut);
    connect(cancelShortcut_, &QShortcut::activated, this, [this] {
        if (FCancel && look_.hasFocus) Click();
    });
    updateCancelShortcut();

    if (parentWidget()) {
        fgParent = true;
        FCaptionA.state_.text = name;
    }
}

// --- Setters ------------------------------------------------------------------------------

bool TGxButton::isRounded() const {
    return look_.buttonStyle == TGxButtonStyle::bsRoundRect ||
           look_.buttonStyle == TGxButtonStyle::bsRoundRectNoFrame;
}

void TGxButton::applyShape() {
    // The window is cut to a rounded rectangle one pixel larger than the widget, so the
    // right and bottom edges keep their full length between the corners.
    const qreal radius = look_.roundDiameter > 0 ? look_.roundDiameter / 2.0 : 0.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()) & QRegion(rect()));
    BtnRgn = true;
}

void TGxButton::setButtonStyle(TGxButtonStyle style) {
    look_.buttonStyle = style;
    if (isRounded()) {
        applyShape();
    } else if (BtnRgn) {
        clearMask();
        BtnRgn = false;
    }
    repaint();
}

void TGxButton::setRoundDiameter(int diameter) {
    if (look_.roundDiameter == diameter) return;
    look_.roundDiameter = diameter;
    if (isRounded()) {
        applyShape();
        update();
    }
}

void TGxButton::setGradation(bool on) {
    if (look_.gradation == on) return;
    look_.gradation = on;
    if (on) FParentColor = false;
    repaint();
}

void TGxButton::setGradEndColor(const GxColor& c) {
    if (look_.gradEndColor == c) return;
    look_.gradEndColor = c;
    repaint();
}

void TGxButton::setColor(const GxColor& c) {
    look_.color = c;
    FParentColor = false;
    update();
}

void TGxButton::setParentColor(bool on) {
    if (FParentColor == on) return;
    FParentColor = on;
    update();
}

bool TGxButton::ParentFont() const { return !testAttribute(Qt::WA_SetFont); }

void TGxButton::setParentFont(bool on) {
    if (on == ParentFont()) return;
    // An empty font resets the widget to the font its parent hands down.
    setFont(on ? QFont() : font());
    // The flag is set by hand because setFont() derives it from the attributes set explicitly in
    // the font, and an inherited font may have none. ParentFont() would then still answer true.
    if (!on) setAttribute(Qt::WA_SetFont, true);
    update();
}

void TGxButton::setCaptionTop(int top) {
    if (look_.captionTop == top) return;
    look_.captionTop = top;
    look_.captionVertCenter = false;
    repaint();
}

void TGxButton::setCaptionVertCenter(bool on) {
    if (look_.captionVertCenter == on) return;
    look_.captionVertCenter = on;
    // Turning centring off keeps the last computed top: nothing moves.
    if (on) repaint();
}

// The path is stored before loading, so a failed load leaves the new path beside the old picture.
// The picture is written straight into the state, which is why the caller has to ask for a
// repaint.
bool TGxButton::setImageFile(const QString& path) {
    FImageFile = path;
    if (path.isEmpty()) {
        FImage.state_.picture = GxPicture{};
        return true;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray format;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        format = "jpeg";
    else if (suffix == QLatin1String("png"))
        format = "png";
    else if (suffix == QLatin1String("bmp"))
        format = "bmp";
    if (format.isEmpty()) {
        // Unlisted kinds are refused quietly: no path kept, nothing drawn.
        FImageFile.clear();
        FImage.state_.picture = GxPicture::bitmap(QImage());
        return true;
    }
    // The extension decides the decoder, as it decides the file's kind.
    QImageReader reader(path, format);
    // Without this the reader could pick a decoder by content. With it, a PNG file named .jpg goes
    // to the JPEG decoder and fails to load.
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcControls) << "cannot load button image" << path << reader.errorString();
        return false;
    }
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                          : QImage::Format_RGB32);
    FImage.state_.picture = GxPicture::bitmap(image);
    return true;
}

void TGxButton::setPush(bool push) {
    if (look_.push == push) return;
    look_.push = push;
    pushChanged();
    repaint();
}

void TGxButton::setHasFocus(bool on) {
    if (look_.hasFocus == on) return;
    look_.hasFocus = on;
    updateCancelShortcut();
    repaint();
}

void TGxButton::setCancel(bool on) {
    FCancel = on;
    updateCancelShortcut();
}

void TGxButton::updateCancelShortcut() {
    // Only a cancel button takes Escape; every other widget of the window keeps it.
    if (cancelShortcut_) cancelShortcut_->setEnabled(FCancel && look_.hasFocus);
}

void TGxButton::captionTextChanged() {
    repaint();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

// The event names the state bit that changed, not its value, so FPush must already hold the new
// value when a screen reader asks for it.
void TGxButton::pushChanged() {
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

// --- Painting -----------------------------------------------------------------------------

QString TGxButton::CaptionText() const {
    QString a = FCaptionA.Caption();
    QString b = FCaptionB.Caption();
    GxSwitchCaptions(FActivate, FChg_text, look_.push,
                     {FOn_textA, FOn_textB, FOff_textA, FOff_textB}, a, b);
    if (b.isEmpty()) return a;
    if (a.isEmpty()) return b;
    return a + QLatin1Char(' ') + b;
}

GxButtonPaintState TGxButton::PaintState() const {
    GxButtonPaintState s;
    static_cast<GxButtonLook&>(s) = look_;
    s.width = width();
    s.height = height();
    if (FParentColor && parentWidget())
        s.color = parentWidget()->palette().color(parentWidget()->backgroundRole());
    s.font = {font(), look_.fontColor};
    s.parentFont = ParentFont();
    s.captionA = FCaptionA.state();
    s.captionB = FCaptionB.state();
    s.image = FImage.state();
    s.mouseDown = fgMouseDown;
    s.enabled = isEnabled();
    s.focused = hasFocus();
    s.system = GxSystemColors::fromPalette(palette());
    return s;
}

void TGxButton::DrawButton(QPainter& painter) {
    QString a = FCaptionA.state_.text;
    QString b = FCaptionB.state_.text;
    GxSwitchCaptions(FActivate, FChg_text, look_.push,
                     {FOn_textA, FOn_textB, FOff_textA, FOff_textB}, a, b);
    if (a != FCaptionA.state_.text || b != FCaptionB.state_.text) {
        FCaptionA.state_.text = a;
        FCaptionB.state_.text = b;
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }

    const GxPaintResult r = GxDrawButton(painter, PaintState());
    look_.captionTop = r.captionTop;
    FImage.state_.left = r.imageLeft;
    FImage.state_.top = r.imageTop;
    FImage.state_.vertCenter = r.imageVertCenter;
    FImage.state_.horzCenter = r.imageHorzCenter;
}

void TGxButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawButton(painter);
}

// --- Clicking -----------------------------------------------------------------------------

void TGxButton::Click() {
    // Cleared first, so slots and any repaint set off below already see the button unpressed.
    fgMouseDown = false;
    QPointer<TGxButton> self(this);
    if (parentWidget()) {
        QWidget* form = window();
        if (auto* dialog = qobject_cast<QDialog*>(form)) {
            // A result of 0 is stored too but closes nothing. When done() does run, clicked() is
            // emitted after it returns.
            dialog->setResult(FModalResult);
            // Only a modal dialog ends on a result; a modeless window just keeps it.
            if (FModalResult != 0 && dialog->isModal()) dialog->done(FModalResult);
        }
        if (FActivate && FGroupIndex != 0) {
            const auto buttons = form->findChildren<TGxButton*>();
            for (TGxButton* other : buttons) {
                // The tag test also leaves out this button itself. In a group with tags 1, 2 and
                // 3, clicking tag 2 sets Push to false on 1 and 3; buttons that all keep the
                // default tag 0 never release each other. This runs before clicked(), so slots see
                // the group already settled.
                if (other->FTag != FTag && other->FGroupIndex == FGroupIndex) other->setPush(false);
            }
        }
    }
    if (!self) return;
    emit clicked();
    if (self) update();
}

void TGxButton::Press() {
    if (!isEnabled()) return;
    QPointer<TGxButton> self(this);
    if (look_.alternative) {
        look_.push = !look_.push;
        pushChanged();
    }
    Click();
    if (!self) return;
    fgMouseDown = false;
    update();
}

// --- Pointer ------------------------------------------------------------------------------

bool TGxButton::isOverButton(const QPoint& pos) const {
    if (!rect().contains(pos)) return false;
    // An empty mask means a plain rectangle. On a rounded button the cut-off corners do not count,
    // so a release there is no click.
    return mask().isEmpty() || mask().contains(pos);
}

void TGxButton::pressSteps() {
    if (look_.hasFocus) setFocus(Qt::MouseFocusReason);
    fgMouseDown = true;
    // Latching happens on the press, before (and whether or not) any click follows.
    if (look_.alternative) {
        look_.push = !look_.push;
        pushChanged();
    }
    repaint();
}

void TGxButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        leftHeld_ = true;
        clickArmed_ = true;
        pressSteps();
    }
    emit mouseDown(e->button(), e->modifiers(), e->position().toPoint());
}

// Qt sends press, release, double-click, release. With Alternative on and Push off, the first
// press sets Push, its release clicks, and the second press clears Push again: two toggles but one
// click.
void TGxButton::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        leftHeld_ = true;
        // The release of a double-click's second press is no click.
        clickArmed_ = false;
        pressSteps();
    }
    QPointer<TGxButton> self(this);
    emit mouseDown(e->button(), e->modifiers(), e->position().toPoint());
    if (self && e->button() == Qt::LeftButton) emit doubleClicked();
}

void TGxButton::mouseReleaseEvent(QMouseEvent* e) {
    QPointer<TGxButton> self(this);
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        // Decided before the flags are cleared, and they are cleared before Click(), because a
        // slot may open a dialog with its own event loop and must not leave a stale held button
        // behind. A release elsewhere skips the click but still emits mouseUp(), and any latch
        // from the press stays.
        const bool click = clickArmed_ && leftHeld_ && isOverButton(pos);
        clickArmed_ = false;
        leftHeld_ = false;
        if (click) Click();
        if (!self) return;
        fgMouseDown = false;
        repaint();
    }
    emit mouseUp(e->button(), e->modifiers(), pos);
}

void TGxButton::mouseMoveEvent(QMouseEvent* e) {
    emit mouseMove(e->modifiers(), e->buttons(), e->position().toPoint());
}

void TGxButton::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    QPointer<TGxButton> self(this);
    emit mouseEnter(QGuiApplication::queryKeyboardModifiers(), QGuiApplication::mouseButtons(),
                    e->position().toPoint());
    // Back over a button still held down: show it (unpressed, since leaving cleared that).
    if (self && leftHeld_) repaint();
}

void TGxButton::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    QPointer<TGxButton> self(this);
    // A leave event carries no position, so the cursor is asked for it; the point may lie outside
    // the button.
    emit mouseLeave(QGuiApplication::queryKeyboardModifiers(), QGuiApplication::mouseButtons(),
                    mapFromGlobal(QCursor::pos()));
    // No repaint: the pressed look stays until something repaints the button.
    if (self) fgMouseDown = false;
}

// --- Keyboard and focus -------------------------------------------------------------------

void TGxButton::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool modifier =
        (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
    if (enter && !modifier && look_.hasFocus) {
        e->accept();
        Click();
        return;
    }
    QPointer<TGxButton> self(this);
    emit keyDown(key, e->modifiers());
    if (!self) return;
    if (enter && isEnabled()) {
        // The Enter that the dialog-key rule left (a modifier held, or HasFocus off) fires the
        // click event alone: no modal result, no group release.
        e->accept();
        emit clicked();
        return;
    }
    if (!e->text().isEmpty() && e->text().at(0).isPrint()) emit keyPress(e->text());
    QWidget::keyPressEvent(e);
}

void TGxButton::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        fgMouseDown = false;
        update();
    }
    QWidget::keyReleaseEvent(e);
}

void TGxButton::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    if (!look_.hasFocus) return;
    emit focusEntered();
    update();
}

void TGxButton::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (!look_.hasFocus) return;
    emit focusExited();
    update();
}

// --- Parent, size and state changes --------------------------------------------------------

bool TGxButton::event(QEvent* e) {
    // Runs for the first parent only. The object name is read at that moment, so a name set later
    // does not change the caption.
    if (e->type() == QEvent::ParentChange && parentWidget() && !fgParent) {
        // The first parent shows the button's name until a caption is set.
        fgParent = true;
        FCaptionA.state_.text = objectName();
    }
    return QWidget::event(e);
}

void TGxButton::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The mask has a fixed size, so without a rebuild a grown button would stay clipped to its old
    // outline.
    if (isRounded()) applyShape();
    update();
}

void TGxButton::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    switch (e->type()) {
        case QEvent::EnabledChange:
        case QEvent::PaletteChange:  // the parent's colour, and the system colours of the edges
        case QEvent::FontChange:
        case QEvent::ActivationChange:  // the focus mark shows only in the active window
            // update() rather than repaint() lets several changes arriving together merge into one
            // paint.
            update();
            break;
        default:
            break;
    }
}

}  // namespace orvex
