#pragma once
// Accessibility of the gradient button: screen readers reach TGxButton through Qt's
// accessibility interface (AT-SPI on Linux) as a push button named by its caption, a toggle
// (checkable) button while it latches, with a press action that clicks it.

#include <QAccessibleWidget>

namespace orvex {

class TGxButton;

class TGxButtonAccessible : public QAccessibleWidget {
public:
    explicit TGxButtonAccessible(TGxButton* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    TGxButton* button() const;
};

// Registers the factory that gives every TGxButton its accessible interface. Safe to call more
// than once; every TGxButton calls it when it is made.
void InstallGxButtonAccessibility();

}  // namespace orvex
