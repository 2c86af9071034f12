#pragma once
// A keyboard window on a recording link, with a settings file in a temporary folder and file
// dialogs that answer from the test instead of blocking.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <memory>
#include <ostream>

#include "fake_keyboard_link.h"
#include "support/qstring_print.h"
#include "support/temp_dir.h"
#include "ui/keyboard_window/key_input_form.h"

namespace orvex::test {

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override { form = makeForm(); }

    std::unique_ptr<TKeyInputForm> makeForm() {
        auto f = std::make_unique<TKeyInputForm>(link, iniPath());
        KeyInputFileDialogs dialogs;
        dialogs.open = [this](QWidget*, const QString& folder) {
            ++openDialogs;
            dialogFolder = folder;
            return openAnswer;
        };
        dialogs.saveAs = [this](QWidget*, const QString& folder) {
            ++saveDialogs;
            dialogFolder = folder;
            return saveAnswer;
        };
        dialogs.error = [this](QWidget*, const QString& message) { errors.push_back(message); };
        f->SetFileDialogs(std::move(dialogs));
        // A desk monitor, whatever screen the test platform makes up.
        f->SetScreenAreas([] { return ScreenAreas{QRect(0, 0, 1920, 1200)}; });
        return f;
    }

    QString iniPath() const { return dir.file(QStringLiteral("CwKeyBoard.ini")); }

    // Shows the window and makes it the active one, as shortcuts need.
    void showActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void setMemo1(const QString& text, int selStart, int selEnd) {
        QPlainTextEdit* memo = form->Memo1();
        memo->setPlainText(text);
        QTextCursor cursor(memo->document());
        cursor.setPosition(selStart);
        cursor.setPosition(selEnd, QTextCursor::KeepAnchor);
        memo->setTextCursor(cursor);
    }

    TempDir dir;
    FakeKeyboardLink link;
    std::unique_ptr<TKeyInputForm> form;
    QString openAnswer;
    QString saveAnswer;
    QString dialogFolder;
    int openDialogs = 0;
    int saveDialogs = 0;
    std::vector<QString> errors;
};

}  // namespace orvex::test
