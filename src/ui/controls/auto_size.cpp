#include "ui/controls/auto_size.h"

#include <QVariant>
#include <QWidget>

namespace orvex {

void FitAutoSizedToText(QWidget* window) {
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->property("autoSize").toBool()) widget->adjustSize();
    }
}

}  // namespace orvex
