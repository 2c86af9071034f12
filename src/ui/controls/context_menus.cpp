#include "ui/controls/context_menus.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "ui/controls/dark_theme.h"

namespace orvex {

namespace {

// The style etches a disabled menu entry: it draws the text once more, one pixel down and to
// the right, in the palette's Light colour (white), under the disabled colour. On the dark
// palette that white shadow made the disabled entries ("コピー", "貼り付け") look bolder than
// the enabled ones. A menu's disabled Light is therefore the windows' background: the entry
// is drawn only in the disabled text colour of the rest of the dark look. Only that one role
// is set, so the menu still takes every other colour from its window.
void WithoutEtchedShadow(QMenu* menu) {
    QPalette palette;
    palette.setColor(QPalette::Disabled, QPalette::Light, DarkBackground());
    menu->setPalette(palette);
}

// Shows a text field's standard context menu as the field itself would, but inheriting the
// window's font and palette.
class StandardMenuInWindowFont final : public QObject {
public:
    StandardMenuInWindowFont(QWidget* field, QObject* parent) : QObject(parent), field_(field) {}

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu || field_ == nullptr) return false;
        QMenu* menu = nullptr;
        if (auto* line = qobject_cast<QLineEdit*>(field_)) {
            menu = line->createStandardContextMenu();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field_)) {
            menu = plain->createStandardContextMenu();
        } else if (auto* rich = qobject_cast<QTextEdit*>(field_)) {
            menu = rich->createStandardContextMenu();
        }
        if (menu == nullptr) return false;
        menu->setAttribute(Qt::WA_WindowPropagation);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        WithoutEtchedShadow(menu);
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }

private:
    QPointer<QWidget> field_;
};

void Watch(QWidget* field, QWidget* window) {
    // A field with a menu of its own (Qt::CustomContextMenu) or none keeps it.
    if (field->contextMenuPolicy() != Qt::DefaultContextMenu) return;
    auto* filter = new StandardMenuInWindowFont(field, window);
    field->installEventFilter(filter);
    // A mouse click reaches a scrolling field's viewport; the menu key the field itself.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(field))
        area->viewport()->installEventFilter(filter);
}

}  // namespace

void MenusInWindowFont(QWidget* window) {
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        // The menu takes its parent's font and palette, like a child widget.
        menu->setAttribute(Qt::WA_WindowPropagation);
        WithoutEtchedShadow(menu);
    }
    for (QLineEdit* line : window->findChildren<QLineEdit*>()) Watch(line, window);
    for (QPlainTextEdit* plain : window->findChildren<QPlainTextEdit*>()) Watch(plain, window);
    for (QTextEdit* rich : window->findChildren<QTextEdit*>()) Watch(rich, window);
}

}  // namespace orvex
