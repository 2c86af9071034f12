// Qt's own texts (dialogs, buttons, the editors' menus) come in Japanese, as the windows do,
// whatever language the desktop speaks.
#include "app/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "support/qstring_print.h"

namespace orvex {
namespace {

bool HasJapanese(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x3040 && c.unicode() <= 0x9FFF) return true;  // kana and kanji
    }
    return false;
}

TEST(QtTranslations, QtsOwnTextsAreJapaneseWhateverTheLocale) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTranslator* translator = InstallQtJapanese(*qApp);
    ASSERT_NE(translator, nullptr) << "qtbase_ja.qm missing (package qt6-translations-l10n)";
    EXPECT_EQ(QLocale().language(), QLocale::Japanese);

    // What the operator met in English: the file dialog's fields and the overwrite question.
    const char* const fileDialog[] = {"Look in:", "File &name:", "Files of type:"};
    for (const char* source : fileDialog) {
        const QString text = QCoreApplication::translate("QFileDialog", source);
        EXPECT_TRUE(HasJapanese(text)) << source << " -> " << text.toStdString();
    }
    QMessageBox question(QMessageBox::Question, QStringLiteral("キーボード入力"),
                         QStringLiteral("上書きしますか?"), QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(HasJapanese(question.button(QMessageBox::Yes)->text()))
        << question.button(QMessageBox::Yes)->text().toStdString();
    EXPECT_TRUE(HasJapanese(question.button(QMessageBox::No)->text()));

    QCoreApplication::removeTranslator(translator);
    delete translator;
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace orvex
