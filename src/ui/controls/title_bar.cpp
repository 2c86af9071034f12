#include "ui/controls/title_bar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWindow>

#include "ui/controls/window_fonts.h"

namespace orvex {

namespace {

constexpr int kBoxWidth = 58;
constexpr int kBoxHeight = 40;
constexpr int kBoxRightMargin = 4;
constexpr int kGlyphHalf = 8;  // half the size of the minimise and close glyphs
constexpr int kCaptionLeft = 18;

}  // namespace

TitleBarButton::TitleBarButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setFocusPolicy(Qt::NoFocus);  // the boxes are reached by the mouse; the keys have Alt+F4
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    const QString name =
        kind == Kind::Minimize ? QStringLiteral("最小化") : QStringLiteral("閉じる");
    setAccessibleName(name);
    setToolTip(name);
    resize(sizeHint());
}

QSize TitleBarButton::sizeHint() const { return {kBoxWidth, kBoxHeight}; }

bool TitleBarButton::highlighted() const { return hovered_ || isDown(); }

void TitleBarButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TitleBarButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TitleBarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool lit = highlighted();
    painter.fillRect(rect(), lit ? QColor(Qt::black) : TitleBar::backgroundColor());
    QPen pen(lit ? QColor(Qt::yellow) : QColor(Qt::white));
    pen.setWidth(2);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint c = rect().center();
    if (kind_ == Kind::Minimize) {
        painter.drawLine(c.x() - kGlyphHalf, c.y() + kGlyphHalf / 2, c.x() + kGlyphHalf,
                         c.y() + kGlyphHalf / 2);
    } else {
        painter.drawLine(c.x() - kGlyphHalf, c.y() - kGlyphHalf, c.x() + kGlyphHalf,
                         c.y() + kGlyphHalf);
        painter.drawLine(c.x() - kGlyphHalf, c.y() + kGlyphHalf, c.x() + kGlyphHalf,
                         c.y() - kGlyphHalf);
    }
}

TitleBar::TitleBar(const QString& caption, const QColor& captionColor, QWidget* parent)
    : QWidget(parent), caption_(caption), captionColor_(captionColor) {
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    minimize_ = new TitleBarButton(TitleBarButton::Kind::Minimize, this);
    close_ = new TitleBarButton(TitleBarButton::Kind::Close, this);
    connect(minimize_, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { window()->close(); });
    layoutButtons();
}

TitleBar::TitleBar(QWidget* parent) : TitleBar(QString(), Qt::white, parent) {}

void TitleBar::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TitleBar::setCaptionColor(const QColor& color) {
    captionColor_ = color;
    update();
}

void TitleBar::layoutButtons() {
    const int y = (height() - kBoxHeight) / 2;
    close_->setGeometry(width() - kBoxRightMargin - kBoxWidth, y, kBoxWidth, kBoxHeight);
    minimize_->setGeometry(close_->x() - kBoxWidth, y, kBoxWidth, kBoxHeight);
}

void TitleBar::resizeEvent(QResizeEvent* event) {
    layoutButtons();
    QWidget::resizeEvent(event);
}

void TitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
    painter.setFont(TahomaFont(30, true));
    painter.setPen(captionColor_);
    const QRect textRect(kCaptionLeft, 0, minimize_->x() - kCaptionLeft, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Nothing moves yet: a press alone is not a drag.
    pressed_ = true;
    dragging_ = false;
    pressPoint_ = event->globalPosition().toPoint();
    dragOffset_ = pressPoint_ - window()->frameGeometry().topLeft();
    event->accept();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        pressed_ = false;
        dragging_ = false;
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->globalPosition().toPoint();
    if (!dragging_) {
        if ((at - pressPoint_).manhattanLength() < QApplication::startDragDistance()) {
            event->accept();
            return;
        }
        dragging_ = true;
        // On X11 the bar moves the window itself, following the pointer from the press. Handing
        // the move to the window manager instead races with the button: a release that comes
        // before the manager has grabbed the pointer (a quick click or drag, or a synthetic one)
        // leaves a move running that follows the pointer until the next click, and Qt with a
        // wrong idea of where the window is (its menus then open hundreds of pixels away). A
        // Wayland client cannot place its window at all: there the compositor moves it.
        if (QGuiApplication::platformName() == QLatin1String("wayland")) {
            pressed_ = false;
            dragging_ = false;
            if (QWindow* handle = window()->windowHandle(); handle != nullptr)
                handle->startSystemMove();
            event->accept();
            return;
        }
    }
    window()->move(at - dragOffset_);
    event->accept();
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        dragging_ = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace orvex
