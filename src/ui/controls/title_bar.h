#pragma once
// The custom title bar of Orvex's fixed-size windows.
//
// The main and keyboard windows are frameless top-level windows of a fixed size: their dark
// title bar with its large caption is part of the look. This widget draws it, offers the
// minimise and close boxes, and moves the window when the operator drags the bar. The window
// keeps its windowTitle set as usual, so a screen reader still finds it by name.

#include <QAbstractButton>
#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "ui/controls/dark_theme.h"

namespace orvex {

// One box of the title bar: a white glyph on the bar's colour, yellow on black while the
// pointer is over it or it is pressed.
class TitleBarButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Minimize, Close };

    TitleBarButton(Kind kind, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    // True while drawn in the highlight colours (hovered or pressed).
    bool highlighted() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind kind_;
    bool hovered_ = false;
};

class TitleBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QColor captionColor READ captionColor WRITE setCaptionColor)
public:
    static constexpr int kHeight = 58;

    static QColor backgroundColor() { return DarkBackground(); }

    // `captionColor` is the colour of the caption text (the main window's is sky blue).
    explicit TitleBar(const QString& caption, const QColor& captionColor = Qt::white,
                      QWidget* parent = nullptr);
    // Without a caption yet, in white (a form sets both).
    explicit TitleBar(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    QColor captionColor() const { return captionColor_; }
    void setCaptionColor(const QColor& color);

    TitleBarButton* minimizeButton() const { return minimize_; }
    TitleBarButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutButtons();

    QString caption_;
    QColor captionColor_;
    TitleBarButton* minimize_ = nullptr;
    TitleBarButton* close_ = nullptr;
    // A press on the bar becomes a drag only once the pointer has moved with the button down.
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressPoint_;  // global
    QPoint dragOffset_;  // pointer position minus the window's top-left, in global coordinates
};

}  // namespace orvex
