// The keyboard window's life: defaults on a first start, settings saved at every close and
// read at the next creation, the requests to the main window.
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>

#include "domain/files/keyboard_settings.h"
#include "form_fixture.h"
#include "ui/keyboard_window/queue_memo.h"

namespace orvex::test {
namespace {

using KeyInputSettings = FormFixture;

// Follows the settings from the defaults through a close into the ini file and on to the next
// form. A form reads the file when it is created and writes it when a visible window is closed, so
// the tests show the form before closing it. The file is checked either with LoadKeyBoardSettings
// or through a second form from makeForm(). The spacing boxes are stored as item indexes, with -1
// for a text that is not in the list.
TEST_F(KeyInputSettings, FirstStartShowsTheDefaultsAndSavesThemAtClose) {
    EXPECT_EQ(form->CharSpace()->currentText(), QStringLiteral("4"));
    EXPECT_EQ(form->WordSpace()->currentText(), QStringLiteral("7"));
    EXPECT_EQ(form->CharSpace()->count(), 7);
    EXPECT_EQ(form->WordSpace()->count(), 10);
    EXPECT_EQ(form->CharSpace()->itemText(0), QStringLiteral("2"));
    EXPECT_EQ(form->WordSpace()->itemText(9), QStringLiteral("12"));
    EXPECT_EQ(form->pos(), QPoint(0, 0));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(form->Edit(i)->text().isEmpty());

    form->show();
    form->close();
    EXPECT_EQ(LoadKeyBoardSettings(iniPath()), KeyBoardSettings{});
    // Equal defaults alone would not prove that the close wrote anything, so the file itself is
    // checked too.
    EXPECT_TRUE(QFileInfo::exists(iniPath()));
}

TEST_F(KeyInputSettings, EverySettingRoundTripsThroughAClose) {
    form->show();
    form->move(120, 45);
    form->CharSpace()->setCurrentIndex(6);
    form->WordSpace()->setCurrentIndex(0);
    // Includes an empty phrase between filled ones, half-width kana and an "=" inside a value,
    // which the ini format must not take for a separator.
    const QString phrases[] = {QStringLiteral("CQ CQ DE JA1ZZZ"), QStringLiteral(""),
                               QStringLiteral("ｺﾝﾆﾁﾊ"), QStringLiteral("TNX FER QSO"),
                               QStringLiteral("73 =")};
    for (int i = 0; i < 5; ++i) form->Edit(i)->setText(phrases[i]);
    form->close();

    auto next = makeForm();
    EXPECT_EQ(next->pos(), QPoint(120, 45));
    // Index 6 of a list that starts at 2 is "8", and index 0 of the word spacings is "3".
    EXPECT_EQ(next->CharSpace()->currentText(), QStringLiteral("8"));
    EXPECT_EQ(next->WordSpace()->currentText(), QStringLiteral("3"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(next->Edit(i)->text(), phrases[i]);
}

TEST_F(KeyInputSettings, ATypedValueOutsideTheListIsSavedAsMinusOneAndComesBackEmpty) {
    form->show();
    // The list ends at 8, so "9" has no index to store and the typed text itself is lost.
    form->CharSpace()->setEditText(QStringLiteral("9"));
    form->WordSpace()->setEditText(QStringLiteral("10"));  // typed, but one of the items
    form->close();
    const KeyBoardSettings saved = LoadKeyBoardSettings(iniPath());
    EXPECT_EQ(saved.CharSpace, -1);
    // The index comes from matching the typed text: the list starts at 3, so "10" is item 7.
    EXPECT_EQ(saved.WordSpace, 7);

    auto next = makeForm();
    EXPECT_EQ(next->CharSpace()->currentIndex(), -1);
    EXPECT_TRUE(next->CharSpace()->currentText().isEmpty());
    EXPECT_EQ(next->WordSpace()->currentText(), QStringLiteral("10"));
}

TEST_F(KeyInputSettings, AStoredIndexOutsideTheListLeavesTheBoxEmpty) {
    KeyBoardSettings stored;
    // One past the last index, 6. Together with the negative value below, this covers both sides
    // of the range.
    stored.CharSpace = 7;
    stored.WordSpace = -3;
    // SaveKeyBoardSettings returns 0 on success.
    ASSERT_EQ(SaveKeyBoardSettings(iniPath(), stored), 0);
    auto next = makeForm();
    EXPECT_TRUE(next->CharSpace()->currentText().isEmpty());
    EXPECT_TRUE(next->WordSpace()->currentText().isEmpty());
}

TEST_F(KeyInputSettings, CloseTellsTheMainWindowFirstAndHidesWithoutDestroying) {
    emit link.queueAppended(QStringLiteral("QRZ?"));
    form->show();
    form->Edit(0)->setText(QStringLiteral("saved"));
    // Starts as true, so the test also fails if the signal never comes and the handler does not
    // run.
    bool savedBeforeSignal = true;
    QObject::connect(form.get(), &TKeyInputForm::formClosed, form.get(), [&] {
        // Reads the file while the signal is being delivered, when the new phrase must not be in
        // it yet.
        savedBeforeSignal = LoadKeyBoardSettings(iniPath()).Memo[0] == QStringLiteral("saved");
    });
    QSignalSpy closed(form.get(), &TKeyInputForm::formClosed);
    form->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(savedBeforeSignal);
    EXPECT_EQ(LoadKeyBoardSettings(iniPath()).Memo[0], QStringLiteral("saved"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(link.aborts, 0);  // the queue goes on being sent
    EXPECT_EQ(form->Memo2()->toPlainText(), QStringLiteral("QRZ?"));

    // Closing a hidden window again writes nothing and tells nobody.
    form->Edit(0)->setText(QStringLiteral("changed while hidden"));
    form->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(LoadKeyBoardSettings(iniPath()).Memo[0], QStringLiteral("saved"));
}

TEST_F(KeyInputSettings, CreationRequestsItsShowingOnceTheEventLoopRuns) {
    auto next = makeForm();
    QSignalSpy requested(next.get(), &TKeyInputForm::showRequested);
    // The request is not sent from the constructor, where no one could be connected yet. It waits
    // for the event loop, so a spy attached after creation still catches it.
    EXPECT_EQ(requested.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(requested.count(), 1);
    // A second pass shows that the request is made once and does not repeat.
    QCoreApplication::processEvents();
    EXPECT_EQ(requested.count(), 1);
}

}  // namespace
}  // namespace orvex::test
