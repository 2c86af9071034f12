/*
 * Presents marked combo boxes to assistive tools and passes their requests on to the live widget,
 * keeping no copy of its state. MarkNamedList registers the factory and sets a property on the
 * box. When an interface is requested, the factory checks that property and returns null for other
 * objects, which leaves them to Qt's other factories.
 */
#include "ui/controls/named_list_accessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace orvex {
namespace {

const char kNamedListProperty[] = "orvexNamedList";

QAccessibleInterface* namedListFactory(const QString& /*className*/, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    if (box == nullptr || !box->property(kNamedListProperty).toBool()) return nullptr;
    return new NamedListAccessible(box);
}

}  // namespace

NamedListAccessible::NamedListAccessible(QComboBox* box)
    : QAccessibleWidget(box, QAccessible::ComboBox) {}

// The cast holds because the constructor accepts nothing but a QComboBox.
QComboBox* NamedListAccessible::box() const { return static_cast<QComboBox*>(widget()); }

QString NamedListAccessible::text(QAccessible::Text t) const {
    switch (t) {
        case QAccessible::Name:
            return box()->accessibleName();
        case QAccessible::Value:
            return box()->currentText();
        default:
            return QAccessibleWidget::text(t);
    }
}

void NamedListAccessible::setText(QAccessible::Text t, const QString& text) {
    if (t != QAccessible::Value) {
        QAccessibleWidget::setText(t, text);
        return;
    }
    if (box()->isEditable()) {
        // As if typed: the list's change handler runs, as it does for the keyboard.
        box()->lineEdit()->setText(text);
        // QLineEdit::setText emits textChanged but not textEdited, so the signal for user edits is
        // sent by hand.
        emit box()->lineEdit()->textEdited(text);
        return;
    }
    // Text that matches no entry gives -1 and leaves the selection as it was.
    const int index = box()->findText(text, Qt::MatchExactly);
    if (index >= 0) {
        box()->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user.
        emit box()->activated(index);
    }
}

QAccessible::State NamedListAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = box()->view() != nullptr && box()->view()->isVisible();
    s.collapsed = !s.expanded;
    s.editable = box()->isEditable();
    return s;
}

QStringList NamedListAccessible::actionNames() const { return {showMenuAction(), pressAction()}; }

void NamedListAccessible::doAction(const QString& actionName) {
    if (actionName == showMenuAction() || actionName == pressAction()) {
        box()->showPopup();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

void MarkNamedList(QComboBox* box) {
    // A static local is initialised once, so marking many lists registers one factory.
    static const bool installed = [] {
        QAccessible::installFactory(namedListFactory);
        return true;
    }();
    (void)installed;
    // Mark a box before its interface is first requested, because Qt caches the interface for each
    // object.
    box->setProperty(kNamedListProperty, true);
}

}  // namespace orvex
