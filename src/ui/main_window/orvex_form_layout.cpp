// Building the main window: the form (orvex_form.ui) holds its controls at their places with
// their captions and defaults; here they are fitted to the font, the lists filled, the gradient
// buttons set, the colours and the font applied, and the handlers connected.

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
#include "ui/controls/auto_size.h"
#include "ui/controls/context_menus.h"
#include "ui/controls/dark_theme.h"
#include "ui/controls/gx_button.h"
#include "ui/controls/named_list.h"
#include "ui/controls/text_sized_indicators.h"
#include "ui/controls/title_bar.h"
#include "ui/controls/window_fonts.h"
#include "ui/main_window/link_status_mark.h"
#include "ui/main_window/orvex_form.h"
#include "ui/main_window/radio_group.h"
#include "ui_orvex_form.h"

namespace orvex {
namespace {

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

// Fills a list with its entries and selects one; the drop-down shows them all at once.
void fillList(QComboBox* box, const QStringList& items, int index) {
    box->addItems(items);
    box->setCurrentIndex(index);
    box->setMaxVisibleItems(items.size());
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
    // Places, captions, names and defaults come from the form (orvex_form.ui); what follows
    // fits them to the font in use and fills in what the form cannot hold.
    Ui::OrvexForm form;
    form.setupUi(this);
    c_.titleBar = form.TitleBar;
    c_.Label3 = form.Label3;
    c_.IP = form.IP;
    c_.Label1 = form.Label1;
    c_.Port = form.Port;
    c_.Label2 = form.Label2;
    c_.ID = form.ID;
    c_.StartButton = form.StartButton;
    c_.StopButton = form.StopButton;
    c_.GxButton3 = form.GxButton3;
    c_.CloseButton = form.CloseButton;
    c_.ModeSw = form.ModeSw;
    c_.Memo1 = form.Memo1;
    c_.Sw4OnOff = form.Sw4OnOff;
    c_.Sw5OnOff = form.Sw5OnOff;
    c_.Sw6OnOff = form.Sw6OnOff;
    c_.Sw7OnOff = form.Sw7OnOff;
    c_.Label12 = form.Label12;
    c_.ContactSafe = form.ContactSafe;
    c_.KeyBoardSw = form.KeyBoardSw;
    c_.LocalSw = form.LocalSw;
    c_.StereoPlugSw = form.StereoPlugSw;
    c_.ReverseSw = form.ReverseSw;
    c_.Label11 = form.Label11;
    c_.favorite1 = form.favorite1;
    c_.favorite2 = form.favorite2;
    c_.favorite3 = form.favorite3;
    c_.FavoriteSw = form.FavoriteSw;
    c_.Label5 = form.Label5;
    c_.Label10 = form.Label10;
    c_.Speed = form.Speed;
    c_.Label8 = form.Label8;
    c_.DotSpace = form.DotSpace;
    c_.Label6 = form.Label6;
    c_.Ratio = form.Ratio;
    c_.Label9 = form.Label9;
    c_.DashSpace = form.DashSpace;
    c_.SideToneEnable = form.SideToneEnable;
    c_.ComboBox1 = form.ComboBox1;
    c_.Label4 = form.Label4;
    c_.Label7 = form.Label7;
    c_.Volume = form.Volume;
    FitAutoSizedToText(this);

    fillList(c_.ContactSafe, ContactSafeItems(), 0);
    fillList(c_.DotSpace, SpaceItems(), 5);
    fillList(c_.Ratio, RatioItems(), 0);
    fillList(c_.DashSpace, SpaceItems(), 5);
    fillList(c_.ComboBox1, FrequencyItems(), 5);
    // A typed frequency is used as typed (the form's NoInsert); its edit is called as the list.
    c_.ComboBox1->lineEdit()->setAccessibleName(c_.ComboBox1->accessibleName());
    // Not a control of the design: the link's status mark, left of the start button, in the
    // margin that stays in view with the buttons when the keyboard window opens over the main
    // window on a small screen (it comes in from the right and from below).
    c_.linkMark = new LinkStatusMark(this);
    c_.linkMark->move(34 - 4 - c_.linkMark->width(), 270 + (40 - c_.linkMark->height()) / 2);

    // The contact guard has no use yet: it is kept (and its setting carried) but not shown.
    c_.Label12->hide();
    c_.ContactSafe->hide();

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
        c_.linkMark,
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
