#include "ui/main_window/radio_group.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRadioButton>
#include <QSignalBlocker>

#include "ui/controls/accessible_factory.h"

namespace orvex {
namespace {

const char kGroupButtonProperty[] = "orvexRadioGroupButton";

// Qt announces a radio button that is not auto-exclusive as a check box. The group keeps the
// exclusivity itself (it must be able to clear every button, and each button is a Tab stop of
// its own), so its buttons tell a screen reader what they are: radio buttons, one of them
// checked, pressed by the reader's press or toggle action as by a click.
class GroupButtonAccessible : public QAccessibleWidget {
public:
    explicit GroupButtonAccessible(QRadioButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) {
            return button()->text();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction() || actionName == toggleAction()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    QRadioButton* button() const { return static_cast<QRadioButton*>(widget()); }
};

QAccessibleInterface* groupButtonFactory(const QString& /*className*/, QObject* object) {
    auto* button = qobject_cast<QRadioButton*>(object);
    if (button == nullptr || !button->property(kGroupButtonProperty).toBool()) return nullptr;
    return new GroupButtonAccessible(button);
}

QRadioButton* newGroupButton(const QString& caption, QWidget* parent) {
    InstallAccessibleFactoryOnce<groupButtonFactory>();
    auto* button = new QRadioButton(parent);
    button->setProperty(kGroupButtonProperty, true);
    // Built before the mark with a screen reader running, Qt's own interface is dropped.
    if (QAccessible::isActive()) {
        QAccessibleInterface* early = QAccessible::queryAccessibleInterface(button);
        if (early != nullptr && dynamic_cast<GroupButtonAccessible*>(early) == nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    }
    button->setText(caption);
    return button;
}

}  // namespace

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
        auto* button = newGroupButton(captions[i], this);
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
