#pragma once
// Accessibility of the drop-down lists of every window (Ratio, ComboBox1, CharSpace, J1b0, ...).
//
// On Linux Qt names a combo box after its current text and leaves the label to a relation;
// Orvex's operators find these lists by their own names instead ("Ratio", "J1b3"), with
// the selected entry as the value. A list marked with MarkNamedList gets this interface: role
// combo box, name = accessibleName, value = the shown text (writable for an editable list),
// and the press action opens its entries.

#include <QAccessibleWidget>

class QComboBox;

namespace orvex {

class NamedListAccessible : public QAccessibleWidget {
public:
    explicit NamedListAccessible(QComboBox* box);

    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QComboBox* box() const;
};

// Gives `box` the interface above (installs the factory on first use).
void MarkNamedList(QComboBox* box);

}  // namespace orvex
