#pragma once
// What a screen reader calls a widget: the name of its accessible interface, or "<none>" when
// it has none (so that a failure reads as such rather than as an empty name). Header only: the
// window suites that use it link Qt GUI themselves.

#include <QAccessible>
#include <QObject>
#include <QString>

namespace orvex::test {

inline QString AccessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface != nullptr ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

}  // namespace orvex::test
