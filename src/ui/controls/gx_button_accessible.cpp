#include "ui/controls/gx_button_accessible.h"

#include "ui/controls/accessible_factory.h"
#include "ui/controls/gx_button.h"

namespace orvex {

TGxButtonAccessible::TGxButtonAccessible(TGxButton* button)
    : QAccessibleWidget(button, QAccessible::Button) {}

// The cast holds because the constructor accepts nothing but a TGxButton.
TGxButton* TGxButtonAccessible::button() const { return static_cast<TGxButton*>(widget()); }

QString TGxButtonAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        // An accessible name the owner sets wins; otherwise the caption on the face.
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? button()->CaptionText() : name;
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State TGxButtonAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    const TGxButton* b = button();
    s.pressed = b->MouseDown();
    // Checkable and checked are set together, so a non-latching button is not announced as a
    // toggle.
    if (b->Alternative()) {
        s.checkable = true;
        s.checked = b->Push();
    }
    return s;
}

QStringList TGxButtonAccessible::actionNames() const {
    QStringList names;
    // While disabled, neither action is offered, matching the early return in doAction().
    if (widget()->isEnabled()) {
        names << pressAction();
        if (button()->Alternative()) names << toggleAction();
    }
    return names + QAccessibleWidget::actionNames();
}

void TGxButtonAccessible::doAction(const QString& actionName) {
    if (!widget()->isEnabled()) return;
    // Pressing and toggling are the same for this button: a latching button toggles on its
    // press and then clicks, as under the mouse.
    if (actionName == pressAction() || actionName == toggleAction()) {
        button()->Press();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList TGxButtonAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == pressAction()) return {QStringLiteral("Return")};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

namespace {

QAccessibleInterface* gxButtonFactory(const QString&, QObject* object) {
    // A null return tells Qt to try other factories for this object.
    if (auto* button = qobject_cast<TGxButton*>(object)) return new TGxButtonAccessible(button);
    return nullptr;
}

}  // namespace

void InstallGxButtonAccessibility() { InstallAccessibleFactoryOnce<gxButtonFactory>(); }

}  // namespace orvex
