#include "ui/controls/read_only_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "ui/controls/accessible_factory.h"

namespace orvex {
namespace {

const char kReadOnlyTextProperty[] = "orvexReadOnlyText";

class ReadOnlyTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadOnlyTextAccessible(QWidget* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return all();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = plain() != nullptr;
        s.selectableText = true;
        return s;
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0) return;
        if (const QLineEdit* line = this->line(); line != nullptr && line->hasSelectedText()) {
            *startOffset = line->selectionStart();
            *endOffset = line->selectionEnd();
        } else if (const QPlainTextEdit* plain = this->plain(); plain != nullptr) {
            *startOffset = plain->textCursor().selectionStart();
            *endOffset = plain->textCursor().selectionEnd();
        }
    }
    int selectionCount() const override {
        int start = 0;
        int end = 0;
        selection(0, &start, &end);
        return start != end ? 1 : 0;
    }
    // The operator may select text to copy it, so a screen reader may as well.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex != 0) return;
        if (QLineEdit* line = this->line()) line->deselect();
        if (QPlainTextEdit* plain = this->plain()) {
            QTextCursor cursor = plain->textCursor();
            cursor.clearSelection();
            plain->setTextCursor(cursor);
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0) return;
        const int start = clampOffset(startOffset);
        const int end = clampOffset(endOffset);
        if (QLineEdit* line = this->line()) line->setSelection(start, end - start);
        if (QPlainTextEdit* plain = this->plain()) {
            QTextCursor cursor(plain->document());
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            plain->setTextCursor(cursor);
        }
    }
    int cursorPosition() const override {
        if (const QLineEdit* line = this->line()) return line->cursorPosition();
        return plain()->textCursor().position();
    }
    void setCursorPosition(int position) override {
        const int at = clampOffset(position);
        if (QLineEdit* line = this->line()) line->setCursorPosition(at);
        if (QPlainTextEdit* plain = this->plain()) {
            QTextCursor cursor(plain->document());
            cursor.setPosition(at);
            plain->setTextCursor(cursor);
        }
    }

    QString text(int startOffset, int endOffset) const override {
        const QString text = all();
        const int start = clampOffset(startOffset);
        const int end =
            endOffset < 0 ? static_cast<int>(text.size()) : std::max(start, clampOffset(endOffset));
        return text.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(all().size()); }

    QRect characterRect(int offset) const override {
        if (offset < 0 || offset >= characterCount()) return {};
        if (const QPlainTextEdit* plain = this->plain()) {
            QTextCursor cursor(plain->document());
            cursor.setPosition(offset);
            const QRect left = plain->cursorRect(cursor);
            cursor.setPosition(offset + 1);
            const QRect right = plain->cursorRect(cursor);
            const int width = right.y() == left.y() ? std::max(1, right.x() - left.x()) : 1;
            const QRect local(left.x(), left.y(), width, left.height());
            return QRect(plain->viewport()->mapToGlobal(local.topLeft()), local.size());
        }
        const QLineEdit* line = this->line();
        const QFontMetrics metrics(line->font());
        const QRect area = line->contentsRect();
        const QString text = all();
        const QRect local(area.x() + metrics.horizontalAdvance(text.left(offset)), area.y(),
                          metrics.horizontalAdvance(text.mid(offset, 1)), area.height());
        return QRect(line->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        if (const QPlainTextEdit* plain = this->plain()) {
            const QPoint local = plain->viewport()->mapFromGlobal(point);
            if (!plain->viewport()->rect().contains(local)) return -1;
            return plain->cursorForPosition(local).position();
        }
        const QPoint local = line()->mapFromGlobal(point);
        if (!line()->rect().contains(local)) return -1;
        return line()->cursorPositionAt(local);
    }
    void scrollToSubstring(int startIndex, int /*endIndex*/) override {
        if (QPlainTextEdit* plain = this->plain()) {
            QTextCursor cursor(plain->document());
            cursor.setPosition(clampOffset(startIndex));
            plain->setTextCursor(cursor);
            plain->ensureCursorVisible();
        }
    }
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QLineEdit* line() const { return qobject_cast<QLineEdit*>(widget()); }
    QPlainTextEdit* plain() const { return qobject_cast<QPlainTextEdit*>(widget()); }
    QString all() const { return line() != nullptr ? line()->text() : plain()->toPlainText(); }
    int clampOffset(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

QAccessibleInterface* readOnlyTextFactory(const QString& /*className*/, QObject* object) {
    if (!object->property(kReadOnlyTextProperty).toBool()) return nullptr;
    if (qobject_cast<QLineEdit*>(object) == nullptr &&
        qobject_cast<QPlainTextEdit*>(object) == nullptr)
        return nullptr;
    return new ReadOnlyTextAccessible(static_cast<QWidget*>(object));
}

void mark(QWidget* field) {
    InstallAccessibleFactoryOnce<readOnlyTextFactory>();
    field->setProperty(kReadOnlyTextProperty, true);
    // The base class's constructor may already have raised an accessibility event (with a
    // screen reader running), and so built Qt's editable interface before the mark was set:
    // drop it, the next query builds this one.
    if (QAccessible::isActive()) {
        QAccessibleInterface* early = QAccessible::queryAccessibleInterface(field);
        if (early != nullptr && dynamic_cast<ReadOnlyTextAccessible*>(early) == nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    }
}

}  // namespace

ReadOnlyLineEdit::ReadOnlyLineEdit(QWidget* parent) : QLineEdit(parent) {
    mark(this);
    setReadOnly(true);
}

ReadOnlyTextView::ReadOnlyTextView(QWidget* parent) : QPlainTextEdit(parent) {
    mark(this);
    setReadOnly(true);
}

}  // namespace orvex
