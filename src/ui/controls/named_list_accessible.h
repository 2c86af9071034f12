#pragma once
// Accessibility of the drop-down lists of every window (Ratio, ComboBox1, CharSpace, J1b0, ...).
// Built by Qt's accessibility factory on the GUI thread for a list marked with MarkNamedList.
//
// On Linux Qt names a combo box after its current text and leaves the label to a relation;
// Orvex's operators find these lists by their own names instead ("Ratio", "J1b3"). What a screen
// reader says after the name must still be there: the shown entry is the value and the list's
// read-only text, the entries are the children (the drop-down's item view, whose current row is
// the selected item, then the line edit of an editable list), and the press action opens them.

#include <QAccessibleWidget>

class QComboBox;

namespace orvex {

class NamedListAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit NamedListAccessible(QComboBox* box);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    // The shown entry as read-only text: no caret, no selection.
    void selection(int, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    QComboBox* box() const;
};

// Gives `box` the interface above (installs the factory on first use) and keeps the current
// entry selected in the drop-down's view, where a screen reader looks for it.
void MarkNamedList(QComboBox* box);

}  // namespace orvex
