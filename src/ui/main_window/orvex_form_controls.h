#pragma once
// The controls of the main window, by their design names, and the texts of its lists.
//
// Tests and the accessibility layer find every control here; the window's handlers use the
// same pointers. The window owns all of them (Qt parent-child).

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QScrollBar;

namespace orvex {

class LinkStatusMark;
class RadioGroup;
class TGxButton;
class TitleBar;

struct OrvexFormControls {
    TitleBar* titleBar = nullptr;

    QLabel* Label3 = nullptr;  // "IP アドレス"
    QLineEdit* IP = nullptr;
    QLabel* Label1 = nullptr;  // "ポート"
    QLineEdit* Port = nullptr;
    QLabel* Label2 = nullptr;  // "ID"
    QLineEdit* ID = nullptr;

    TGxButton* StartButton = nullptr;
    // Beside the start button: how the link to the station is doing (not a design control).
    LinkStatusMark* linkMark = nullptr;
    TGxButton* StopButton = nullptr;
    TGxButton* GxButton3 = nullptr;
    TGxButton* CloseButton = nullptr;

    RadioGroup* ModeSw = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    QCheckBox* Sw4OnOff = nullptr;
    QCheckBox* Sw5OnOff = nullptr;
    QCheckBox* Sw6OnOff = nullptr;
    QCheckBox* Sw7OnOff = nullptr;

    QLabel* Label12 = nullptr;         // "接点", hidden
    QComboBox* ContactSafe = nullptr;  // hidden
    QCheckBox* KeyBoardSw = nullptr;
    QCheckBox* LocalSw = nullptr;
    QCheckBox* StereoPlugSw = nullptr;
    QCheckBox* ReverseSw = nullptr;

    QLabel* Label11 = nullptr;  // "お気に入り"
    QRadioButton* favorite1 = nullptr;
    QRadioButton* favorite2 = nullptr;
    QRadioButton* favorite3 = nullptr;
    TGxButton* FavoriteSw = nullptr;

    QLabel* Label5 = nullptr;   // "スピード"
    QLabel* Label10 = nullptr;  // characters per minute
    QScrollBar* Speed = nullptr;
    QLabel* Label8 = nullptr;  // "単点"
    QComboBox* DotSpace = nullptr;
    QLabel* Label6 = nullptr;  // "長点"
    QComboBox* Ratio = nullptr;
    QLabel* Label9 = nullptr;  // "長間"
    QComboBox* DashSpace = nullptr;

    QCheckBox* SideToneEnable = nullptr;
    QComboBox* ComboBox1 = nullptr;  // frequency, editable
    QLabel* Label4 = nullptr;        // "Hz"
    QLabel* Label7 = nullptr;        // "VOL"
    QScrollBar* Volume = nullptr;

    QCheckBox* sw(int index) const;          // Sw4OnOff .. Sw7OnOff for 0 .. 3
    QRadioButton* favorite(int slot) const;  // favorite1 .. favorite3 for 1 .. 3
};

// The entries of the lists, in order.
QStringList ContactSafeItems();  // "0", "5", ... "50"
QStringList RatioItems();        // "3.0", "3.2", ... "4.6"
QStringList SpaceItems();        // "0.5", "0.6", ... "1.5" (DotSpace and DashSpace)
QStringList FrequencyItems();    // "300", "400", ... "1200"

// Selects entry `index` of a list without running its change handler; an index outside the
// list leaves no entry selected (the box shows empty text).
void SetListIndex(QComboBox* box, int index);

}  // namespace orvex
