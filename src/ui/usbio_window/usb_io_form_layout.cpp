// The USB-IO window's controls: every one at its place and size, with its caption, items and
// design name.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "ui/controls/context_menus.h"
#include "ui/controls/named_list_accessible.h"
#include "ui/controls/text_sized_indicators.h"
#include "ui/usbio_window/usb_io_form.h"

namespace orvex {

namespace {

constexpr int kListItemHeight = 24;

// Left edges and tops of the pin labels and level selectors inside their group boxes. A few
// sit two pixels higher than their neighbours; that is how the window has always looked.
constexpr std::array<int, 8> kLabelLeft{54, 166, 276, 390, 504, 618, 730, 842};
constexpr std::array<int, 8> kJ1LabelTop{32, 32, 32, 30, 32, 30, 32, 32};
constexpr std::array<int, 4> kJ2LabelTop{32, 30, 32, 32};
constexpr std::array<int, 8> kSelectorLeft{32, 144, 256, 368, 480, 592, 704, 816};
constexpr std::array<int, 8> kJ1SelectorTop{68, 68, 68, 66, 68, 66, 66, 68};
constexpr std::array<int, 4> kJ2SelectorTop{68, 66, 68, 68};
constexpr int kLabelWidth = 12;
constexpr int kLabelHeight = 24;
constexpr int kSelectorWidth = 100;
constexpr int kSelectorHeight = 32;

// The text of a disabled level selector. The selectors are disabled whenever the window only
// shows the board's levels (debug mode off), which is most of the time: they must read as
// clearly as a label, not fade into the grey face as the style's disabled text does.
const QColor kShownLevelText(80, 80, 80);

// Every line of the device list is 24 pixels high, whatever the font would ask for.
class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent)
        : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

// A label keeps its left edge and grows to its text, as an auto-sized label does; the design
// width is the least it takes.
void placeLabel(QLabel* label, int left, int top, int width, int height) {
    label->setGeometry(left, top, std::max(width, label->sizeHint().width()), height);
}

QComboBox* levelSelector(const QString& name, const QString& spokenName, QWidget* parent, int left,
                         int top) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // Qt names a combo box by its shown text; the operator finds the pin by its connector and
    // number.
    MarkNamedList(box);
    box->setAccessibleName(spokenName);
    box->addItems({QStringLiteral("LOW"), QStringLiteral("HIGH")});
    box->setCurrentIndex(0);
    box->setEnabled(false);
    QPalette palette = box->palette();
    for (auto role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
        palette.setColor(QPalette::Disabled, role, kShownLevelText);
    box->setPalette(palette);
    box->setGeometry(left, top, kSelectorWidth, kSelectorHeight);
    return box;
}

QLabel* pinLabel(const QString& name, const QString& caption, QWidget* parent, int left, int top) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    placeLabel(label, left, top, kLabelWidth, kLabelHeight);
    return label;
}

}  // namespace

void TUSB_IO::SetPinCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    placeLabel(label, label->x(), label->y(), kLabelWidth, kLabelHeight);
}

namespace {

QPushButton* button(const QString& name, const QString& caption, QWidget* parent, int left,
                    int top) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setGeometry(left, top, 150, 50);
    return b;
}

}  // namespace

void TUSB_IO::buildControls() {
    Label1_ = new QLabel(QStringLiteral("USB デバイスリスト"), this);
    Label1_->setObjectName(QStringLiteral("Label1"));
    placeLabel(Label1_, 80, 16, 196, 24);

    DevListBox_ = new QListWidget(this);
    DevListBox_->setObjectName(QStringLiteral("DevListBox"));
    DevListBox_->setAccessibleName(Label1_->text());
    DevListBox_->setSelectionMode(QAbstractItemView::SingleSelection);
    DevListBox_->setUniformItemSizes(true);
    DevListBox_->setItemDelegate(new FixedHeightDelegate(kListItemHeight, DevListBox_));
    DevListBox_->setGeometry(64, 50, 882, 162);
    Label1_->setBuddy(DevListBox_);

    Label17_ = new QLabel(QStringLiteral("使用するデバイス"), this);
    Label17_->setObjectName(QStringLiteral("Label17"));
    placeLabel(Label17_, 88, 224, 181, 24);

    Edit2_ = new QLineEdit(this);
    Edit2_->setObjectName(QStringLiteral("Edit2"));
    Edit2_->setAccessibleName(Label17_->text());
    Edit2_->setReadOnly(true);
    Edit2_->setGeometry(64, 260, 882, 32);
    Label17_->setBuddy(Edit2_);

    GroupBox1_ = new QGroupBox(QStringLiteral("J1 OUTPUT"), this);
    GroupBox1_->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1_->setGeometry(40, 312, 938, 130);
    for (int n = 0; n < 8; ++n) {
        const auto index = static_cast<std::size_t>(n);
        J1Labels_[index] = pinLabel(QStringLiteral("J1Label%1").arg(n), QString::number(n),
                                    GroupBox1_, kLabelLeft[index], kJ1LabelTop[index]);
        J1b_[index] =
            levelSelector(QStringLiteral("J1b%1").arg(n), QStringLiteral("J1 OUTPUT %1").arg(n),
                          GroupBox1_, kSelectorLeft[index], kJ1SelectorTop[index]);
    }

    GroupBox2_ = new QGroupBox(QStringLiteral("J2 INPUT"), this);
    GroupBox2_->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2_->setGeometry(40, 454, 938, 130);
    for (int n = 0; n < 4; ++n) {
        const auto index = static_cast<std::size_t>(n);
        J2Labels_[index] = pinLabel(QStringLiteral("J2Label%1").arg(n), QString::number(n),
                                    GroupBox2_, kLabelLeft[index], kJ2LabelTop[index]);
        J2b_[index] =
            levelSelector(QStringLiteral("J2b%1").arg(n), QStringLiteral("J2 INPUT %1").arg(n),
                          GroupBox2_, kSelectorLeft[index], kJ2SelectorTop[index]);
    }
    Button3_ = button(QStringLiteral("Button3"), QStringLiteral("初期化"), GroupBox2_, 594, 64);

    CheckBox1_ = new QCheckBox(QStringLiteral("デバッグ"), this);
    CheckBox1_->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1_->setGeometry(64, 596, 194, 34);

    Button2_ = button(QStringLiteral("Button2"), QStringLiteral("保存"), this, 634, 596);
    Button1_ = button(QStringLiteral("Button1"), QStringLiteral("終了"), this, 796, 596);

    // Tab order follows the window from top to bottom, left to right.
    QWidget::setTabOrder(DevListBox_, Edit2_);
    QWidget* previous = Edit2_;
    for (QComboBox* box : J1b_) {
        QWidget::setTabOrder(previous, box);
        previous = box;
    }
    for (QComboBox* box : J2b_) {
        QWidget::setTabOrder(previous, box);
        previous = box;
    }
    for (QWidget* next :
         std::initializer_list<QWidget*>{Button3_, CheckBox1_, Button2_, Button1_}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }

    SizeIndicatorsToText(this);
    MenusInWindowFont(this);
}

}  // namespace orvex
