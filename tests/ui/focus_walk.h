#pragma once
// Walking a window's focus chain with the keys, as an operator without a mouse does.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

namespace orvex::test {

// The control a focused widget belongs to: an editable list's inner edit is the list.
inline QWidget* FocusedControl() {
    QWidget* w = QApplication::focusWidget();
    if (w != nullptr) {
        if (auto* box = qobject_cast<QComboBox*>(w->parentWidget())) return box;
    }
    return w;
}

inline QString Describe(const QWidget* w) {
    if (w == nullptr) return QStringLiteral("(none)");
    if (!w->objectName().isEmpty()) return w->objectName();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    return QString::fromLatin1(w->metaObject()->className());
}

// The names in order, one text, so that a failure shows the whole walk readably.
inline std::string Describe(const std::vector<QWidget*>& widgets) {
    QStringList out;
    for (const QWidget* w : widgets) out << Describe(w);
    return out.join(QStringLiteral(", ")).toStdString();
}

// Puts the focus on `start`, then presses Tab (or Shift+Tab) `steps` times and returns the
// controls the focus reached, in order (`start` not included).
inline std::vector<QWidget*> WalkFocus(QWidget* start, std::size_t steps, bool backwards) {
    start->setFocus(Qt::OtherFocusReason);
    std::vector<QWidget*> reached;
    for (std::size_t i = 0; i < steps; ++i) {
        QWidget* at = QApplication::focusWidget();
        if (at == nullptr) break;
        if (backwards)
            QTest::keyClick(at, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(at, Qt::Key_Tab);
        reached.push_back(FocusedControl());
    }
    return reached;
}

// Tab from the first of `order` visits the rest in order and comes back to the first (no
// control is left out and none is visited twice); Shift+Tab walks the same circle backwards.
// A group of radio buttons that exclude each other is one stop, as on every desktop: Tab
// enters it at the selected button (or the first), the arrow keys move within it.
inline void ExpectFocusCircle(const std::vector<QWidget*>& order) {
    ASSERT_FALSE(order.empty());
    std::vector<QWidget*> forwards(order.begin() + 1, order.end());
    forwards.push_back(order.front());
    EXPECT_EQ(Describe(WalkFocus(order.front(), order.size(), false)), Describe(forwards)) << "Tab";
    std::vector<QWidget*> backwards(order.rbegin(), order.rend());
    EXPECT_EQ(Describe(WalkFocus(order.front(), order.size(), true)), Describe(backwards))
        << "Shift+Tab";
}

}  // namespace orvex::test
