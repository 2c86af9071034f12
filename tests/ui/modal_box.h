#pragma once
// What a window's modal box showed. The box runs an event loop of its own until it is closed,
// so the capture is armed before the box is opened and reads it from inside that loop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace orvex::test {

struct ModalBox {
    bool shown = false;
    QString title;
    QString text;  // a message box's text; empty for any other box
};

// Runs `open`, which must open a modal box; takes the box's title and text and closes it.
// A call that opens no box fails the test, and the capture does not outlive this call.
template <typename Open>
ModalBox CaptureModalBox(Open&& open) {
    ModalBox seen;
    QObject armed;
    QTimer::singleShot(0, &armed, [&seen] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            ADD_FAILURE() << "no modal box is open";
            return;
        }
        seen.shown = true;
        seen.title = box->windowTitle();
        if (auto* message = qobject_cast<QMessageBox*>(box)) seen.text = message->text();
        box->close();
    });
    open();
    EXPECT_TRUE(seen.shown) << "no modal box was opened";
    return seen;
}

}  // namespace orvex::test
