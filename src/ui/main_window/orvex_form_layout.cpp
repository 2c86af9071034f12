// Building the main window: its controls at their places, their captions, lists and defaults,
// the gradient buttons' settings, the colours and the font, and the connections of the handlers.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>

#include "engine/api/keyer_link.h"
#include "ui/controls/context_menus.h"
#include "ui/controls/dark_theme.h"
#include "ui/controls/gx_button.h"
#include "ui/controls/named_list_accessible.h"
#include "ui/controls/text_sized_indicators.h"
#include "ui/controls/title_bar.h"
#include "ui/controls/window_fonts.h"
#include "ui/main_window/link_status_mark.h"
#include "ui/main_window/orvex_form.h"
#include "ui/main_window/radio_group.h"

namespace orvex {
namespace {

// The caption of the title bar; the colour operators know the window by.
const QColor kSkyBlue(166, 202, 240);

// Least space between a label and the field it names.
constexpr int kLabelGap = 6;

QStringList numberItems(int first, int last, int step) {
    QStringList items;
    for (int v = first; v <= last; v += step) items << QString::number(v);
    return items;
}

// Tenths as "0.5", "3.2", ...: built from integers so that no binary fraction shows.
QStringList tenthItems(int firstTenths, int lastTenths, int stepTenths) {
    QStringList items;
    for (int t = firstTenths; t <= lastTenths; t += stepTenths) {
        items << QStringLiteral("%1.%2").arg(t / 10).arg(t % 10);
    }
    return items;
}

template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Edits, memos, lists and scroll bars have no caption of their own: a screen reader calls them
// by what a person would say (the label beside them, or what they hold), while the object keeps
// its design name for the code and the tests.
template <typename W>
W* spoken(W* widget, const char* name, const QString& spokenName) {
    named(widget, name);
    widget->setAccessibleName(spokenName);
    return widget;
}

QLabel* label(const QString& text, const char* name, QWidget* parent, int x, int y) {
    auto* l = named(new QLabel(text, parent), name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

QCheckBox* checkBox(const QString& text, const char* name, QWidget* parent, int x, int y) {
    auto* box = named(new QCheckBox(text, parent), name);
    box->move(x, y);
    box->adjustSize();
    return box;
}

QComboBox* list(const QStringList& items, int index, const char* name, const QString& spokenName,
                QWidget* parent, QRect geometry) {
    auto* box = new QComboBox(parent);
    // Before anything that announces a change: the first announcement fixes the interface.
    MarkNamedList(box);
    spoken(box, name, spokenName);
    box->addItems(items);
    box->setCurrentIndex(index);
    box->setGeometry(geometry);
    box->setMaxVisibleItems(items.size());
    return box;
}

QScrollBar* slider(const char* name, const QString& spokenName, QWidget* parent, int minimum,
                   int maximum, int position, QRect geometry) {
    auto* bar = spoken(new QScrollBar(Qt::Horizontal, parent), name, spokenName);
    // Speed and volume are settings, not a view's scroll bars: the keys reach them, and Right,
    // Up and Page Up raise them as the wheel rule's "up" does (a view's scroll bar runs the
    // other way round).
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setInvertedControls(false);
    bar->setRange(minimum, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(5);
    bar->setValue(position);
    bar->setGeometry(geometry);
    return bar;
}

// A label beside a field: its text in the middle of the field's height (the Japanese font's
// line is taller than the design font's, so the design top would sit the text low), and
// never running into a field to its right: a text wider than the room before the field moves
// its left edge out, keeping kLabelGap.
void besideField(QLabel* label, const QWidget* field) {
    const int width = label->sizeHint().width();
    int left = label->x();
    if (left < field->x() && left + width + kLabelGap > field->x())
        left = field->x() - kLabelGap - width;
    label->setGeometry(left, field->y(), width, field->height());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The top of a caption that puts its visible strokes in the middle of a button `height` high.
// The font's line box is no guide: a Japanese font's ascent is far taller than its descent.
int centredCaptionTop(const QString& text, const QFont& font, int height) {
    const QFontMetrics metrics(font);
    const QRect ink = metrics.tightBoundingRect(text);  // from the baseline
    return (height - ink.height()) / 2 - (metrics.ascent() + ink.top());
}

}  // namespace

QStringList ContactSafeItems() { return numberItems(0, 50, 5); }
QStringList RatioItems() { return tenthItems(30, 46, 2); }
QStringList SpaceItems() { return tenthItems(5, 15, 1); }
QStringList FrequencyItems() { return numberItems(300, 1200, 100); }

void SetListIndex(QComboBox* box, int index) {
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

QCheckBox* OrvexFormControls::sw(int index) const {
    const std::array<QCheckBox*, 4> boxes{Sw4OnOff, Sw5OnOff, Sw6OnOff, Sw7OnOff};
    return index >= 0 && index < 4 ? boxes[index] : nullptr;
}

QRadioButton* OrvexFormControls::favorite(int slot) const {
    const std::array<QRadioButton*, 3> buttons{favorite1, favorite2, favorite3};
    return slot >= 1 && slot <= 3 ? buttons[slot - 1] : nullptr;
}

void TOrvexForm::buildControls() {
    QWidget* p = this;
    c_.titleBar = new TitleBar(windowTitle(), kSkyBlue, p);
    c_.titleBar->setGeometry(0, 0, kClientWidth, TitleBar::kHeight);

    c_.Label3 = label(QStringLiteral("IP アドレス"), "Label3", p, 34, 94);
    c_.IP = spoken(new QLineEdit(p), "IP", QStringLiteral("IP アドレス"));
    c_.IP->setGeometry(152, 90, 208, 34);
    c_.Label1 = label(QStringLiteral("ポート"), "Label1", p, 80, 148);
    c_.Port = spoken(new QLineEdit(QStringLiteral("50004"), p), "Port", QStringLiteral("ポート"));
    c_.Port->setGeometry(152, 144, 114, 34);
    c_.Label2 = label(QStringLiteral("ID"), "Label2", p, 112, 202);
    c_.ID = spoken(new QLineEdit(p), "ID", QStringLiteral("ID"));
    c_.ID->setGeometry(152, 198, 114, 34);
    c_.Label3->setBuddy(c_.IP);
    c_.Label1->setBuddy(c_.Port);
    c_.Label2->setBuddy(c_.ID);

    c_.StartButton = new TGxButton(QStringLiteral("StartButton"), p);
    c_.StartButton->setGeometry(34, 270, 150, 40);
    c_.linkMark = new LinkStatusMark(p);
    c_.linkMark->move(190, 270 + (40 - LinkStatusMark::kDiameter) / 2);
    c_.StopButton = new TGxButton(QStringLiteral("StopButton"), p);
    c_.StopButton->setGeometry(34, 338, 150, 40);
    c_.GxButton3 = new TGxButton(QStringLiteral("GxButton3"), p);
    c_.GxButton3->setGeometry(210, 270, 150, 40);
    c_.CloseButton = new TGxButton(QStringLiteral("CloseButton"), p);
    c_.CloseButton->setGeometry(210, 338, 150, 40);

    c_.ModeSw = named(
        new RadioGroup(
            QStringLiteral("mode"),
            {QStringLiteral("スルー"), QStringLiteral("バグキー"), QStringLiteral("エレキー")}, p),
        "ModeSw");
    c_.ModeSw->setGeometry(384, 70, 174, 240);
    c_.ModeSw->setItemIndex(0);

    c_.Memo1 = spoken(new QPlainTextEdit(p), "Memo1", QStringLiteral("ログ"));
    c_.Memo1->setGeometry(578, 71, 398, 243);
    c_.Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control, as in a memo of the platform the window was drawn
    // for; the log has no use for tab characters, and the controls after it need the key.
    c_.Memo1->setTabChangesFocus(true);

    const std::array<const char*, 4> swNames{"Sw4OnOff", "Sw5OnOff", "Sw6OnOff", "Sw7OnOff"};
    const std::array<int, 4> swTops{88, 142, 192, 248};
    std::array<QCheckBox*, 4> sws{};
    for (int i = 0; i < 4; ++i) {
        sws[i] = named(new QCheckBox(QStringLiteral("SW%1").arg(i + 4), p), swNames[i]);
        sws[i]->setGeometry(996, swTops[i], 98, 34);
    }
    c_.Sw4OnOff = sws[0];
    c_.Sw5OnOff = sws[1];
    c_.Sw6OnOff = sws[2];
    c_.Sw7OnOff = sws[3];

    // The contact guard has no use yet: it is kept (and its setting carried) but not shown.
    c_.Label12 = label(QStringLiteral("接点"), "Label12", p, 996, 294);
    c_.ContactSafe = list(ContactSafeItems(), 0, "ContactSafe", QStringLiteral("接点"), p,
                          QRect(1052, 294, 100, 34));
    c_.Label12->setBuddy(c_.ContactSafe);
    c_.Label12->hide();
    c_.ContactSafe->hide();

    c_.KeyBoardSw = checkBox(QStringLiteral("キーボード"), "KeyBoardSw", p, 994, 340);
    c_.KeyBoardSw->setChecked(true);
    c_.LocalSw = checkBox(QStringLiteral("ローカル出力"), "LocalSw", p, 994, 386);
    c_.StereoPlugSw = checkBox(QStringLiteral("ステレオプラグ"), "StereoPlugSw", p, 994, 432);
    c_.StereoPlugSw->setChecked(true);
    c_.ReverseSw = checkBox(QStringLiteral("リバース"), "ReverseSw", p, 994, 478);

    c_.Label11 = label(QStringLiteral("お気に入り"), "Label11", p, 462, 336);
    const std::array<const char*, 3> favNames{"favorite1", "favorite2", "favorite3"};
    const std::array<int, 3> favLefts{462, 528, 590};
    std::array<QRadioButton*, 3> favs{};
    for (int i = 0; i < 3; ++i) {
        favs[i] = named(new QRadioButton(QString::number(i + 1), p), favNames[i]);
        favs[i]->move(favLefts[i], 372);
        favs[i]->adjustSize();
    }
    c_.favorite1 = favs[0];
    c_.favorite2 = favs[1];
    c_.favorite3 = favs[2];
    c_.FavoriteSw = new TGxButton(QStringLiteral("FavoriteSw"), p);
    c_.FavoriteSw->setGeometry(654, 369, 64, 40);

    c_.Label5 = label(QStringLiteral("スピード"), "Label5", p, 462, 443);
    c_.Label10 = named(new QLabel(p), "Label10");
    c_.Label10->setGeometry(614, 443, 140, 34);
    c_.Label10->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c_.Speed =
        slider("Speed", QStringLiteral("スピード"), p, 30, 100, 40, QRect(462, 485, 256, 25));

    c_.Label8 = label(QStringLiteral("単点"), "Label8", p, 782, 358);
    c_.DotSpace =
        list(SpaceItems(), 5, "DotSpace", QStringLiteral("単点"), p, QRect(844, 352, 100, 34));
    c_.Label6 = label(QStringLiteral("長点"), "Label6", p, 782, 421);
    c_.Ratio = list(RatioItems(), 0, "Ratio", QStringLiteral("長点"), p, QRect(844, 416, 100, 34));
    c_.Label9 = label(QStringLiteral("長間"), "Label9", p, 782, 483);
    c_.DashSpace =
        list(SpaceItems(), 5, "DashSpace", QStringLiteral("長間"), p, QRect(844, 478, 100, 34));
    c_.Label8->setBuddy(c_.DotSpace);
    c_.Label6->setBuddy(c_.Ratio);
    c_.Label9->setBuddy(c_.DashSpace);

    c_.SideToneEnable = checkBox(QStringLiteral("サイドトーン"), "SideToneEnable", p, 62, 425);
    c_.SideToneEnable->setChecked(true);
    c_.ComboBox1 = list(FrequencyItems(), 5, "ComboBox1", QStringLiteral("サイドトーン周波数 (Hz)"),
                        p, QRect(238, 425, 106, 34));
    c_.ComboBox1->setEditable(true);
    // A typed frequency is used as typed; it never becomes an entry of the list.
    c_.ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    c_.ComboBox1->lineEdit()->setAccessibleName(c_.ComboBox1->accessibleName());
    c_.Label4 = label(QStringLiteral("Hz"), "Label4", p, 365, 427);
    c_.Label7 = label(QStringLiteral("VOL"), "Label7", p, 62, 482);
    c_.Volume = slider("Volume", QStringLiteral("サイドトーン音量 (VOL)"), p, 0, 100, 0,
                       QRect(140, 485, 256, 25));
    c_.Label7->setBuddy(c_.Volume);

    DropDownsInWindowLook(this);

    const std::pair<QLabel*, QWidget*> besides[] = {
        {c_.Label3, c_.IP},        {c_.Label1, c_.Port},   {c_.Label2, c_.ID},
        {c_.Label8, c_.DotSpace},  {c_.Label6, c_.Ratio},  {c_.Label9, c_.DashSpace},
        {c_.Label4, c_.ComboBox1}, {c_.Label7, c_.Volume}, {c_.Label12, c_.ContactSafe},
    };
    for (const auto& [l, field] : besides) besideField(l, field);

    // Marks as large as their captions, in white boxes that stand out from the dark window.
    SizeIndicatorsToText(this);
    for (QAbstractButton* box : findChildren<QAbstractButton*>()) {
        if (qobject_cast<QCheckBox*>(box) != nullptr || qobject_cast<QRadioButton*>(box) != nullptr)
            box->setPalette(MarkPalette(palette()));
    }
    MenusInWindowFont(this);
    setFocusOrder();
}

void TOrvexForm::setFocusOrder() {
    // Tab walks the window as it reads, one block after the other, each from top to bottom and
    // left to right: the server and its buttons with the sidetone below them (the left
    // column), the mode, the log, the favourites and the speed, the three timing lists, and
    // the switches of the right column. Shift+Tab walks back. The hidden contact list is
    // skipped while hidden.
    QWidget* const order[] = {
        c_.IP,
        c_.Port,
        c_.ID,
        c_.StartButton,
        c_.GxButton3,
        c_.StopButton,
        c_.CloseButton,
        c_.SideToneEnable,
        c_.ComboBox1,
        c_.Volume,
        c_.ModeSw->button(0),
        c_.ModeSw->button(1),
        c_.ModeSw->button(2),
        c_.Memo1,
        c_.favorite1,
        c_.favorite2,
        c_.favorite3,
        c_.FavoriteSw,
        c_.Speed,
        c_.DotSpace,
        c_.Ratio,
        c_.DashSpace,
        c_.Sw4OnOff,
        c_.Sw5OnOff,
        c_.Sw6OnOff,
        c_.Sw7OnOff,
        c_.ContactSafe,
        c_.KeyBoardSw,
        c_.LocalSw,
        c_.StereoPlugSw,
        c_.ReverseSw,
    };
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TOrvexForm::configureButtons() {
    c_.StartButton->CaptionA()->setCaption(QStringLiteral("接続"));
    c_.StartButton->setAlternative(true);
    c_.StartButton->setGroupIndex(1);
    c_.StartButton->setChg_text(true);
    c_.StartButton->setOn_textA(QStringLiteral("接続中"));
    c_.StartButton->setOff_textA(QStringLiteral("接続"));
    c_.StartButton->setGradEndColor(GxColor(152, 254, 198));
    c_.StartButton->setPsGradEndColor(GxColor(255, 117, 117));
    c_.StartButton->setPsFont(font());

    c_.StopButton->CaptionA()->setCaption(QStringLiteral("切断"));
    c_.StopButton->setGroupIndex(1);
    c_.StopButton->setPsGradEndColor(GxColor(253, 128, 143));

    c_.GxButton3->CaptionA()->setCaption(QStringLiteral("ＵＳＢ"));
    c_.CloseButton->CaptionA()->setCaption(QStringLiteral("終了"));

    c_.FavoriteSw->CaptionA()->setCaption(QStringLiteral("MW"));
    c_.FavoriteSw->setGradEndColor(GxColor(254, 220, 139));

    // All five draw their captions from a fixed top, in the window's font: the top that puts
    // the caption's strokes in the middle of the button, as the design's tops (7, and 6 for
    // "MW") did in the design's font. "MW" keeps its one pixel higher.
    for (TGxButton* b :
         {c_.StartButton, c_.StopButton, c_.GxButton3, c_.CloseButton, c_.FavoriteSw}) {
        b->setCaptionVertCenter(false);
        const int top = centredCaptionTop(b->CaptionA()->Caption(), font(), b->height());
        b->setCaptionTop(b == c_.FavoriteSw ? top - 1 : top);
        b->Image()->setTop(0);
    }
}

void TOrvexForm::applyLook() {
    // Before the controls are made: labels and check boxes size themselves to this font.
    setFont(JapaneseFormFont());
    setPalette(DarkPalette(palette()));
    setAutoFillBackground(true);
}

void TOrvexForm::connectControls() {
    auto target = [this] { link_.SetServerTarget(c_.IP->text(), c_.Port->text()); };
    connect(c_.IP, &QLineEdit::textChanged, this, target);
    connect(c_.Port, &QLineEdit::textChanged, this, target);

    connect(c_.StartButton, &TGxButton::clicked, this, [this] { StartButtonClick(); });
    connect(c_.StopButton, &TGxButton::clicked, this, [this] { StopButtonClick(); });
    connect(c_.GxButton3, &TGxButton::clicked, this, [this] { GxButton3Click(); });
    connect(c_.CloseButton, &TGxButton::clicked, this, [this] { CloseButtonClick(); });
    connect(c_.FavoriteSw, &TGxButton::clicked, this, [this] { FavoriteSwClick(); });

    connect(c_.ModeSw, &RadioGroup::clicked, this, [this] { ModeSwClick(); });
    // A check box's click handler runs whenever its tick changes, also when the program
    // changes it (loading, the mode rules): toggled, not clicked.
    for (int i = 0; i < 4; ++i) {
        connect(c_.sw(i), &QCheckBox::toggled, this, [this, i] { SwOnOffClick(i); });
    }
    connect(c_.KeyBoardSw, &QCheckBox::toggled, this, [this] { KeyBoardSwClick(); });
    connect(c_.StereoPlugSw, &QCheckBox::toggled, this, [this] { StereoPlugSwClick(); });
    for (QCheckBox* box : {c_.LocalSw, c_.ReverseSw, c_.SideToneEnable}) {
        connect(box, &QCheckBox::toggled, this, [this] { pushKeyerControls(); });
    }
    for (int slot = 1; slot <= 3; ++slot) {
        connect(c_.favorite(slot), &QRadioButton::clicked, this,
                [this, slot] { favoriteClick(slot); });
    }

    // Scroll bars report every change of position; lists only the operator's choices, so that
    // loading and the wheel rule select entries without running the change handlers.
    connect(c_.Speed, &QScrollBar::valueChanged, this, [this] { SpeedChange(); });
    connect(c_.Volume, &QScrollBar::valueChanged, this, [this] { VolumeChange(); });
    connect(c_.Ratio, &QComboBox::activated, this, [this] { RatioChange(); });
    connect(c_.DotSpace, &QComboBox::activated, this, [this] { DotSpaceChange(); });
    connect(c_.DashSpace, &QComboBox::activated, this, [this] { DashSpaceChange(); });
    connect(c_.ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(c_.ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { ComboBox1Change(); });

    for (QWidget* w :
         std::initializer_list<QWidget*>{c_.Volume, c_.Speed, c_.ComboBox1, c_.ContactSafe,
                                         c_.Ratio, c_.DotSpace, c_.DashSpace}) {
        w->installEventFilter(this);
    }
}

void TOrvexForm::connectLink() {
    connect(&link_, &KeyerLink::logLine, this,
            [this](const QString& line) { c_.Memo1->appendPlainText(line); });
    connect(&link_, &KeyerLink::linkStateChanged, this, [this](LinkState state) {
        linkState_ = state;
        // The start button shows the link: pushed ("接続中") while handshaking or connected.
        c_.StartButton->setPush(state != LinkState::Disconnected);
    });
    connect(&link_, &KeyerLink::linkHealthChanged, c_.linkMark, &LinkStatusMark::SetHealth);
    connect(&link_, &KeyerLink::portTextChanged, this,
            [this](const QString& text) { c_.Port->setText(text); });
    connect(&link_, &KeyerLink::audioEnableChanged, this, [this](bool enabled) {
        AudioEnable_ = enabled;
        audioKnown_ = true;
        showSidetoneNotice();
    });
}

}  // namespace orvex
