// The keyboard window's commands: queueing and abort, the insert rule, the context menus, the
// menu bar with its shortcuts, and text files.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "engine/api/keyboard_link.h"
#include "ui/controls/dark_theme.h"
#include "ui/controls/title_bar.h"
#include "ui/controls/window_fonts.h"
#include "ui/keyboard_window/key_input_form.h"
#include "ui/keyboard_window/queue_memo.h"

namespace orvex {

namespace {

constexpr int kMenuBarHeight = 32;

// Clipboard text from other programs may carry CR LF; the memo's line break is "\n" alone
// (a CR would become a second, empty line).
QString memoLineBreaks(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

KeyInputFileDialogs KeyInputFileDialogs::Standard() {
    KeyInputFileDialogs dialogs;
    dialogs.open = [](QWidget* parent, const QString& folder) {
        QFileDialog dialog(parent, QStringLiteral("開く"), folder);
        InWindowLook(&dialog, JapaneseFormFont());
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({QStringLiteral("テキスト (*.txt)"), QStringLiteral("すべて (*)")});
        if (dialog.exec() != QDialog::Accepted) return QString();
        return dialog.selectedFiles().value(0);
    };
    dialogs.saveAs = [](QWidget* parent, const QString& folder) {
        QFileDialog dialog(parent, QStringLiteral("名前を付けて保存"), folder);
        InWindowLook(&dialog, JapaneseFormFont());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setNameFilters(
            {QStringLiteral("テキストファイル (*.txt)"), QStringLiteral("すべてのファイル (*)")});
        // Overwriting asks first: QFileDialog confirms unless told not to.
        if (dialog.exec() != QDialog::Accepted) return QString();
        return dialog.selectedFiles().value(0);
    };
    dialogs.error = [](QWidget* parent, const QString& message) {
        // Titled as the window it speaks for ("キーボード入力").
        const QString title = parent != nullptr ? parent->window()->windowTitle() : QString();
        QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, parent);
        InWindowLook(&box, JapaneseFormFont());
        box.exec();
    };
    return dialogs;
}

void TKeyInputForm::buildMenus() {
    MenuBar_ = new QMenuBar(this);
    MenuBar_->setNativeMenuBar(false);  // the bar belongs to this frameless window
    // Between the title bar and the client area the form leaves for it.
    MenuBar_->setGeometry(0, TitleBar::kHeight, kClientWidth, kMenuBarHeight);
    QMenu* fileMenu = MenuBar_->addMenu(QStringLiteral("ファイル(&Y)"));

    auto makeAction = [this, fileMenu](const QString& name, const QString& caption,
                                       QKeySequence key, auto slot) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        fileMenu->addAction(action);
        addAction(action);  // active anywhere in the window, the menu closed
        return action;
    };
    FileOpen_ = makeAction(QStringLiteral("FileOpen"), QStringLiteral("ファイルを開く(&O)"),
                           QKeySequence(Qt::CTRL | Qt::Key_O), [this] { FileOpenExecute(); });
    FileSave_ = makeAction(QStringLiteral("FileSave"), QStringLiteral("上書き保存(&S)"),
                           QKeySequence(Qt::CTRL | Qt::Key_S), [this] { FileSaveExecute(); });
    FileSaveAs_ = makeAction(QStringLiteral("FileSaveAs"), QStringLiteral("名前を付けて保存(&A)"),
                             QKeySequence(Qt::CTRL | Qt::Key_A), [this] { FileSaveAsExecute(); });
    CloseAction_ = makeAction(QStringLiteral("CloseAction"), QStringLiteral("閉じる(&C)"),
                              QKeySequence(Qt::CTRL | Qt::Key_C), [this] { close(); });

    PopupMenu1_ = new QMenu(this);
    PopupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1_->addAction(QStringLiteral("クリア"), this, [this] { Memo1_->clear(); });
    PopupMenu1_->addSeparator();
    PopupMenu1_->addAction(QStringLiteral("すべて選択"), this, [this] { Memo1_->selectAll(); });
    CopyItem_ = PopupMenu1_->addAction(QStringLiteral("コピー"), this, [this] { Memo1_->copy(); });
    PasteItem_ =
        PopupMenu1_->addAction(QStringLiteral("貼り付け"), this, [this] { PasteClipboard(); });
    PopupMenu1_->addSeparator();
    PopupMenu1_->addAction(QStringLiteral("開く"), this, [this] { FileOpenExecute(); });
    PopupMenu1_->addSeparator();
    PopupMenu1_->addAction(QStringLiteral("上書き保存"), this, [this] { FileSaveExecute(); });
    PopupMenu1_->addAction(QStringLiteral("別名で保存"), this, [this] { FileSaveAsExecute(); });

    PopupMenu2_ = new QMenu(this);
    PopupMenu2_->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2_->addAction(QStringLiteral("中止"), this, [this] { Abort(); });

    for (QMenu* menu : {PopupMenu1_, PopupMenu2_}) {
        connect(menu, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    }
    connect(Memo1_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1_->popup(Memo1_->viewport()->mapToGlobal(at)); });
    connect(Memo2_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu2_->popup(Memo2_->viewport()->mapToGlobal(at)); });
}

void TKeyInputForm::PopupMenu1Popup() {
    CopyItem_->setEnabled(Memo1_->textCursor().hasSelection());
    const QMimeData* data = QApplication::clipboard()->mimeData();
    PasteItem_->setEnabled(data != nullptr && data->hasText());
}

void TKeyInputForm::Button1Click() {
    const QString text = Memo1_->toPlainText();
    if (text.isEmpty()) return;
    link_.QueueText(text.split(QLatin1Char('\n')), CharSpace_->currentText(),
                    WordSpace_->currentText());
    Memo1_->clear();
    Memo1_->setFocus(Qt::OtherFocusReason);
}

void TKeyInputForm::Abort() {
    // The queue is the engine's: Memo2 empties when the engine reports it emptied.
    link_.AbortSending();
    Memo1_->setFocus(Qt::OtherFocusReason);
}

void TKeyInputForm::InsertText(const QString& insert) {
    // In front of the selection (which stays), then the caret goes to the end of everything,
    // ready to type on.
    const int p = Memo1_->textCursor().selectionStart();
    QTextCursor at(Memo1_->document());
    at.setPosition(p);
    at.insertText(insert);
    QTextCursor end(Memo1_->document());
    end.movePosition(QTextCursor::End);
    Memo1_->setTextCursor(end);
    Memo1_->ensureCursorVisible();
    // A click on the button that inserted the text took the focus: give it back, or the next
    // letters typed would be lost and the space bar would press the button again.
    Memo1_->setFocus(Qt::OtherFocusReason);
}

void TKeyInputForm::PhraseButtonClick(int index) {
    InsertText(Edits_.at(index)->text() + QLatin1Char(' '));
}

void TKeyInputForm::PasteClipboard() {
    const QString text = memoLineBreaks(QApplication::clipboard()->text());
    if (text.isEmpty()) return;
    const int p = Memo1_->textCursor().selectionStart();
    QTextCursor at(Memo1_->document());
    at.setPosition(p);
    at.insertText(text);
    QTextCursor caret(Memo1_->document());
    caret.setPosition(p);
    Memo1_->setTextCursor(caret);
}

void TKeyInputForm::FileOpenExecute() {
    const QString path = dialogs_.open ? dialogs_.open(this, SettingsFolder()) : QString();
    if (path.isEmpty()) return;
    OpenFile(path);
}

void TKeyInputForm::FileSaveExecute() {
    if (currentFile_.isEmpty()) {
        FileSaveAsExecute();
        return;
    }
    SaveToFile(currentFile_);
}

void TKeyInputForm::FileSaveAsExecute() {
    const QString path = dialogs_.saveAs ? dialogs_.saveAs(this, SettingsFolder()) : QString();
    if (path.isEmpty()) return;
    SaveToFile(path);
}

bool TKeyInputForm::OpenFile(const QString& path) {
    const TextReadResult result = ReadTextFile(path);
    if (!result.ok) {
        // Memo1 and the current file stay: a later Save must not overwrite a file that could
        // not even be read with unrelated text.
        showFileError(path, result.error);
        return false;
    }
    Memo1_->setPlainText(result.content.text);
    currentFile_ = path;
    currentEncoding_ = result.content.encoding;
    return true;
}

bool TKeyInputForm::SaveToFile(const QString& path) {
    const TextWriteResult result = WriteTextFile(path, Memo1_->toPlainText(), currentEncoding_);
    if (!result.ok) {
        showFileError(path, result.error);
        return false;
    }
    currentFile_ = path;
    currentEncoding_ = result.encoding;
    return true;
}

void TKeyInputForm::showFileError(const QString& path, const QString& message) {
    if (dialogs_.error) {
        dialogs_.error(this,
                       QStringLiteral("%1\n\n%2").arg(QDir::toNativeSeparators(path), message));
    }
}

}  // namespace orvex
