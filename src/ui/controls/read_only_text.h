#pragma once
// Text fields that show what the program writes and take no typing: the main window's log
// "ログ" (ReadOnlyTextView) and the USB-IO window's device field "使用するデバイス"
// (ReadOnlyLineEdit). Made by the windows' forms on the GUI thread.
//
// Qt's own interface for a line edit or a plain-text edit always offers editing to a screen
// reader (its state says editable, and it carries the editable-text interface) even when the
// widget refuses every key. These fields are read-only from birth and get an interface of text
// only: role text, state read-only, the whole text with the operator's selection and caret, so
// that they can be read and copied but are never announced as something to type into. The mark
// is set in the constructor, before the form names the field (the first accessibility event
// fixes the interface for the widget's life).

#include <QLineEdit>
#include <QPlainTextEdit>

namespace orvex {

class ReadOnlyLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ReadOnlyLineEdit(QWidget* parent = nullptr);
};

class ReadOnlyTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ReadOnlyTextView(QWidget* parent = nullptr);
};

}  // namespace orvex
