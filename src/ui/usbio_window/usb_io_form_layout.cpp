// The USB-IO window's controls: the form (usb_io_form.ui) holds every one at its place and size,
// with its caption, items and design name; here they are fitted to the font in use.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "ui/controls/context_menus.h"
#include "ui/controls/text_sized_indicators.h"
#include "ui/usbio_window/usb_io_form.h"
#include "ui_usb_io_form.h"

namespace orvex {

namespace {

constexpr int kListItemHeight = 24;

constexpr int kLabelWidth = 12;
constexpr int kLabelHeight = 24;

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

// A level selector reads as clearly when disabled as a label does.
void showLevelsClearly(QComboBox* box) {
    QPalette palette = box->palette();
    for (auto role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
        palette.setColor(QPalette::Disabled, role, kShownLevelText);
    box->setPalette(palette);
}

}  // namespace

void TUSB_IO::SetPinCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    placeLabel(label, label->x(), label->y(), kLabelWidth, kLabelHeight);
}

void TUSB_IO::buildControls() {
    // Places, captions, names and entries come from the form (usb_io_form.ui); what follows
    // fits the labels to the font in use and sets what the form cannot hold.
    Ui::UsbIoForm form;
    form.setupUi(this);
    Label1_ = form.Label1;
    DevListBox_ = form.DevListBox;
    Label17_ = form.Label17;
    Edit2_ = form.Edit2;
    GroupBox1_ = form.GroupBox1;
    J1Labels_ = {form.J1Label0, form.J1Label1, form.J1Label2, form.J1Label3,
                 form.J1Label4, form.J1Label5, form.J1Label6, form.J1Label7};
    J1b_ = {form.J1b0, form.J1b1, form.J1b2, form.J1b3, form.J1b4, form.J1b5, form.J1b6, form.J1b7};
    GroupBox2_ = form.GroupBox2;
    J2Labels_ = {form.J2Label0, form.J2Label1, form.J2Label2, form.J2Label3};
    J2b_ = {form.J2b0, form.J2b1, form.J2b2, form.J2b3};
    Button3_ = form.Button3;
    CheckBox1_ = form.CheckBox1;
    Button2_ = form.Button2;
    Button1_ = form.Button1;

    DevListBox_->setItemDelegate(new FixedHeightDelegate(kListItemHeight, DevListBox_));
    for (QLabel* label : {Label1_, Label17_})
        placeLabel(label, label->x(), label->y(), label->width(), label->height());
    for (QLabel* label : J1Labels_) SetPinCaption(label, label->text());
    for (QLabel* label : J2Labels_) SetPinCaption(label, label->text());
    for (QComboBox* box : J1b_) showLevelsClearly(box);
    for (QComboBox* box : J2b_) showLevelsClearly(box);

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
