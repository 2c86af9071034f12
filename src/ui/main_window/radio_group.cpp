#include "ui/main_window/radio_group.h"

#include <QRadioButton>
#include <QSignalBlocker>

namespace orvex {

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) {}

RadioGroup::RadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent) {
    setCaptions(items);
}

QStringList RadioGroup::captions() const {
    QStringList out;
    for (const QRadioButton* button : buttons_) out << button->text();
    return out;
}

void RadioGroup::setCaptions(const QStringList& captions) {
    qDeleteAll(buttons_);
    buttons_.clear();
    itemIndex_ = -1;
    for (int i = 0; i < captions.size(); ++i) {
        auto* button = new QRadioButton(captions[i], this);
        // Exclusivity is kept by setItemIndex, which must also be able to clear every button.
        button->setAutoExclusive(false);
        buttons_.append(button);
        // Every way of ticking a button ends here: a click, the space bar, and a screen reader's
        // "Toggle" action, which toggles the button without clicking it. Each must leave exactly
        // one button ticked and apply it.
        connect(button, &QRadioButton::toggled, this, [this, i](bool checked) {
            if (checked) {
                setItemIndex(i);
            } else if (i == itemIndex_) {
                // Unticking the selected button would leave none without auto-exclusivity.
                const QSignalBlocker block(buttons_[i]);
                buttons_[i]->setChecked(true);
            }
        });
    }
    layoutButtons();
}

void RadioGroup::setItemIndex(int index) {
    if (index < -1) index = -1;
    if (index >= count()) index = count() - 1;
    if (index == itemIndex_) return;
    itemIndex_ = index;
    for (int i = 0; i < count(); ++i) {
        const QSignalBlocker block(buttons_[i]);
        buttons_[i]->setChecked(i == itemIndex_);
    }
    emit clicked();
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    layoutButtons();
}

void RadioGroup::layoutButtons() {
    if (buttons_.isEmpty()) return;
    // The items share the space below the title evenly, as a radio group lays out its column.
    const QRect area = contentsRect().adjusted(12, fontMetrics().height() / 2, -4, -4);
    const int step = area.height() / count();
    for (int i = 0; i < count(); ++i) {
        buttons_[i]->setGeometry(area.x(), area.y() + i * step, area.width(), step);
    }
}

}  // namespace orvex
