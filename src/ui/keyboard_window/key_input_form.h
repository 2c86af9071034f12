#pragma once
// The keyboard window "キーボード入力": the operator types text to be keyed, queues it with
// "送信", watches the queue in Memo2, and keeps five phrases, eight prosign buttons and text
// files at hand.
//
// The window never touches the sender: every command goes to the engine through a
// KeyboardLink, and Memo2 and the "和文" box follow the engine's reports.
//
// Wiring by the application:
//   - construct after the main and USB-IO windows with the engine and the full path of
//     "CwKeyBoard.ini"; the settings are loaded at once;
//   - showRequested() is emitted once, queued, after construction: show the window if the main
//     window's "キーボード" box is ticked;
//   - formClosed() is emitted at every close, before the settings are saved: untick the main
//     window's "キーボード" box;
//   - at exit, close() the window only if it is showing (a hidden one saved at its close).

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "domain/files/text_file.h"
#include "ui/controls/window_placement.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace orvex {

class KeyboardLink;
class QueueMemo;
class TitleBar;

// The window's file dialogs and error box, replaceable so that tests never block on a modal
// dialog. Each dialog returns the chosen path, or an empty text when cancelled.
struct KeyInputFileDialogs {
    std::function<QString(QWidget* parent, const QString& folder)> open;
    std::function<QString(QWidget* parent, const QString& folder)> saveAs;
    std::function<void(QWidget* parent, const QString& message)> error;

    static KeyInputFileDialogs Standard();
};

class TKeyInputForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 1208;
    static constexpr int kClientHeight = 614;

    // The window on the real engine.
    TKeyInputForm(std::unique_ptr<KeyboardLink> link, const QString& iniFilename,
                  QWidget* parent = nullptr);
    // The window on any link (tests use a recording stand-in). The link must outlive the window.
    TKeyInputForm(KeyboardLink& link, const QString& iniFilename, QWidget* parent = nullptr);
    ~TKeyInputForm() override;

    QString IniFilename() const { return IniFilename_; }
    // The settings folder: the initial folder of the file dialogs.
    QString SettingsFolder() const;

    void SetFileDialogs(KeyInputFileDialogs dialogs);
    // The screens the window is kept inside (tests stand in their own); the current screens
    // by default.
    void SetScreenAreas(ScreenAreasFunction screens);
    // The main window, asked at the first showing when no position is stored: the window then
    // opens below it, or where it leaves the main window's title bar and connect buttons in
    // view.
    void SetPlacementAnchor(WindowAnchorFunction anchor);
    // Whether the settings file held a position for the window when it was read.
    bool PositionStored() const { return positionStored_; }

    // ---- Commands (also reachable from buttons, menus and keys) ----
    void Button1Click();                     // "送信"
    void Abort();                            // "中止": empties the queue, focus to Memo1
    void InsertText(const QString& insert);  // the insert rule of "≪" and the prosigns
    void PhraseButtonClick(int index);       // "≪" of Edit1..Edit5 (index 0..4)
    void PasteClipboard();                   // "貼り付け" of PopupMenu1
    void PopupMenu1Popup();                  // enables "コピー" / "貼り付け"
    void FileOpenExecute();
    void FileSaveExecute();
    void FileSaveAsExecute();

    // The file part of the commands, without dialogs. On failure the error box is shown, Memo1
    // (open) or the current file name (save) stays as it was, and false is returned.
    bool OpenFile(const QString& path);
    bool SaveToFile(const QString& path);
    QString CurrentFile() const { return currentFile_; }
    TextEncoding CurrentEncoding() const { return currentEncoding_; }

    // ---- Controls, by their design names ----
    QPlainTextEdit* Memo1() const { return Memo1_; }
    QueueMemo* Memo2() const { return Memo2_; }
    QComboBox* CharSpace() const { return CharSpace_; }
    QComboBox* WordSpace() const { return WordSpace_; }
    QCheckBox* LangJpSw() const { return LangJpSw_; }
    QPushButton* Button1() const { return Button1_; }
    QLineEdit* Edit(int index) const { return Edits_.at(index); }  // Edit1..Edit5
    QPushButton* PhraseButton(int index) const { return PhraseButtons_.at(index); }
    QPushButton* ProsignButton(int index) const { return ProsignButtons_.at(index); }
    QMenu* PopupMenu1() const { return PopupMenu1_; }
    QMenu* PopupMenu2() const { return PopupMenu2_; }
    QMenuBar* MenuBar() const { return MenuBar_; }
    TitleBar* Title() const { return TitleBar_; }
    QAction* FileOpen() const { return FileOpen_; }
    QAction* FileSave() const { return FileSave_; }
    QAction* FileSaveAs() const { return FileSaveAs_; }
    QAction* CloseAction() const { return CloseAction_; }
    QAction* CopyItem() const { return CopyItem_; }
    QAction* PasteItem() const { return PasteItem_; }

    // The list index saved for a combo box: its item whose text equals the box's text, or -1
    // (a typed value that is not in the list, or an empty box).
    static int SavedIndex(const QComboBox* box);

    // The wheel arms while the pointer is over a spacing box, as on the main window.
    bool OnCharSp() const { return OnCharSp_; }
    bool OnWordSp() const { return OnWordSp_; }

signals:
    void showRequested();  // once, after construction
    void formClosed();     // at every close, before the settings are written

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TKeyInputForm(std::unique_ptr<KeyboardLink> owned, KeyboardLink* link,
                  const QString& iniFilename, QWidget* parent);
    void buildControls();
    void buildMenus();
    void applyColours();
    void connectLink();
    void installKeyFilters();
    void loadSettings();
    void saveSettings();
    void setFocusOrder();
    void placeOnScreen();
    void wheelStep(int steps);  // + up (next item), - down (previous item)
    void showFileError(const QString& path, const QString& message);

    std::unique_ptr<KeyboardLink> ownedLink_;
    KeyboardLink& link_;
    const QString IniFilename_;
    KeyInputFileDialogs dialogs_;
    ScreenAreasFunction screens_;
    WindowAnchorFunction anchor_;
    bool positionStored_ = false;
    bool placedOnce_ = false;

    QString currentFile_;
    TextEncoding currentEncoding_ = TextEncoding::Utf8;

    bool OnCharSp_ = false;
    bool OnWordSp_ = false;
    int wheelRemainder_ = 0;  // angle delta not yet worth a whole step

    TitleBar* TitleBar_ = nullptr;
    QMenuBar* MenuBar_ = nullptr;
    QWidget* client_ = nullptr;
    QPlainTextEdit* Memo1_ = nullptr;
    QueueMemo* Memo2_ = nullptr;
    QLabel* Label2_ = nullptr;
    QLabel* Label3_ = nullptr;
    QComboBox* CharSpace_ = nullptr;
    QComboBox* WordSpace_ = nullptr;
    QCheckBox* LangJpSw_ = nullptr;
    QPushButton* Button1_ = nullptr;
    std::array<QLineEdit*, 5> Edits_{};
    std::array<QPushButton*, 5> PhraseButtons_{};
    std::array<QPushButton*, 8> ProsignButtons_{};
    QMenu* PopupMenu1_ = nullptr;
    QMenu* PopupMenu2_ = nullptr;
    QAction* CopyItem_ = nullptr;
    QAction* PasteItem_ = nullptr;
    QAction* FileOpen_ = nullptr;
    QAction* FileSave_ = nullptr;
    QAction* FileSaveAs_ = nullptr;
    QAction* CloseAction_ = nullptr;
};

}  // namespace orvex
