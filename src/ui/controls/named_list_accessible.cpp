#include "ui/controls/named_list_accessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

#include "ui/controls/accessible_factory.h"

namespace orvex {
namespace {

const char kNamedListProperty[] = "orvexNamedList";

QAccessibleInterface* namedListFactory(const QString& /*className*/, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    if (box == nullptr || !box->property(kNamedListProperty).toBool()) return nullptr;
    return new NamedListAccessible(box);
}

// The entry the list shows is the current row of its view, selected, as it is while the list is
// open: a screen reader that walks the items finds the chosen one without opening the list.
void selectCurrentRow(QComboBox* box) {
    QAbstractItemView* view = box->view();
    if (view == nullptr || view->selectionModel() == nullptr) return;
    const QModelIndex current =
        box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex());
    if (current.isValid()) {
        view->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    } else {
        view->selectionModel()->clear();
    }
}

// The rectangle of the text the list shows, in screen coordinates.
QRect shownTextRect(const QComboBox* box) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    return QRect(box->mapToGlobal(field.topLeft()), field.size());
}

}  // namespace

NamedListAccessible::NamedListAccessible(QComboBox* box)
    : QAccessibleWidget(box, QAccessible::ComboBox) {}

// The cast holds because the constructor accepts nothing but a QComboBox.
QComboBox* NamedListAccessible::box() const { return static_cast<QComboBox*>(widget()); }

void* NamedListAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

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
    // The list's own text is what it shows; typing goes to the line edit, its child.
    s.editable = false;
    s.readOnly = !box()->isEditable();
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

int NamedListAccessible::childCount() const {
    // A window may set the entry with the list's signals blocked (the USB-IO window shows the
    // levels so): the view is put right whenever a reader comes to the entries.
    selectCurrentRow(box());
    return (box()->view() != nullptr ? 1 : 0) + (box()->lineEdit() != nullptr ? 1 : 0);
}

QAccessibleInterface* NamedListAccessible::child(int index) const {
    selectCurrentRow(box());
    QObject* children[2] = {box()->view(), box()->lineEdit()};
    int seen = 0;
    for (QObject* object : children) {
        if (object == nullptr) continue;
        if (seen++ == index) return QAccessible::queryAccessibleInterface(object);
    }
    return nullptr;
}

int NamedListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (int i = 0; i < childCount(); ++i) {
        if (this->child(i) == child) return i;
    }
    return -1;
}

void NamedListAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
}

QString NamedListAccessible::text(int startOffset, int endOffset) const {
    const QString all = box()->currentText();
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, all.size());
    const qsizetype end =
        endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, start, all.size());
    return all.sliced(start, end - start);
}

int NamedListAccessible::characterCount() const {
    return static_cast<int>(box()->currentText().size());
}

QRect NamedListAccessible::characterRect(int offset) const {
    const QString all = box()->currentText();
    if (offset < 0 || offset >= all.size()) return {};
    const QRect field = shownTextRect(box());
    const QFontMetrics metrics(box()->font());
    const int left = metrics.horizontalAdvance(all.left(offset));
    const int width = metrics.horizontalAdvance(all.mid(offset, 1));
    return QRect(field.x() + left, field.y(), width, field.height());
}

int NamedListAccessible::offsetAtPoint(const QPoint& point) const {
    const QRect field = shownTextRect(box());
    if (!field.contains(point)) return -1;
    const QString all = box()->currentText();
    const QFontMetrics metrics(box()->font());
    for (int i = 0; i < all.size(); ++i) {
        if (point.x() < field.x() + metrics.horizontalAdvance(all.left(i + 1))) return i;
    }
    return -1;
}

QString NamedListAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void MarkNamedList(QComboBox* box) {
    InstallAccessibleFactoryOnce<namedListFactory>();
    box->setProperty(kNamedListProperty, true);
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] { selectCurrentRow(box); });
    selectCurrentRow(box);
}

}  // namespace orvex
