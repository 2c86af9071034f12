#include "ui/controls/text_sized_indicators.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

namespace orvex {

namespace {

// A radio mark that reads at any size and on any background: a circle in the base colour with
// a thin rim, and when selected a solid dot in the text colour. Some styles draw the selected
// mark as a ring, which beside unselected white circles reads the wrong way round.
void DrawRadioMark(const QStyleOption& option, QPainter& painter) {
    const int side = std::min(option.rect.width(), option.rect.height());
    const QRectF circle(option.rect.x() + (option.rect.width() - side) / 2.0 + 0.5,
                        option.rect.y() + (option.rect.height() - side) / 2.0 + 0.5, side - 1.0,
                        side - 1.0);
    const QPalette& palette = option.palette;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor base = palette.color(QPalette::Base);
    if (option.state & QStyle::State_Sunken) base = base.darker(115);
    painter.setPen(QPen(palette.color(QPalette::Mid), 1.0));
    painter.setBrush(base);
    painter.drawEllipse(circle);
    if (option.state & QStyle::State_On) {
        const qreal inset = side * 0.27;
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(QPalette::Text));
        painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
    }
    painter.restore();
}

class TextSizedIndicatorStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_IndicatorRadioButton && option != nullptr && painter != nullptr) {
            DrawRadioMark(*option, *painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const int own = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
            case PM_IndicatorWidth:
            case PM_IndicatorHeight:
            case PM_ExclusiveIndicatorWidth:
            case PM_ExclusiveIndicatorHeight:
                return widget != nullptr ? IndicatorSizeFor(widget->font(), own) : own;
            default:
                return own;
        }
    }
};

// One style for the whole program, on the application's own style; it lives as long as the
// application.
QStyle* SharedStyle() {
    static QPointer<QStyle> style;
    if (style == nullptr) {
        QStyle* base = QStyleFactory::create(QApplication::style()->name());
        style = new TextSizedIndicatorStyle(base);  // takes `base`; null: the default style
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

int IndicatorSizeFor(const QFont& font, int styleSize) {
    const int pixels = QFontInfo(font).pixelSize();
    return std::max(styleSize, (pixels * 3 + 2) / 4);
}

void SizeIndicatorsToText(QWidget* window) {
    QStyle* style = SharedStyle();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (qobject_cast<QCheckBox*>(button) != nullptr ||
            qobject_cast<QRadioButton*>(button) != nullptr) {
            // A box sized to its contents (as a label is) grows with its mark.
            const bool autoSized = button->size() == button->sizeHint();
            button->setStyle(style);
            if (autoSized) button->adjustSize();
        }
    }
}

}  // namespace orvex
