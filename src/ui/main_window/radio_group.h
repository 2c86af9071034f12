#pragma once
// A titled group of radio buttons with one selected item index, like the mode selector "mode".
//
// The keyer and the settings think in item indexes (0, 1, 2, or -1 for none), and the mode
// rules must run whenever the index changes, whether the operator clicked a button or the
// program set the index (loading settings, recalling a favourite). QButtonGroup offers neither
// an index of -1 nor one change notice for both, hence this small widget.

#include <QGroupBox>
#include <QStringList>
#include <QVector>

class QRadioButton;

namespace orvex {

class RadioGroup : public QGroupBox {
    Q_OBJECT
    // The captions of the buttons, top to bottom, and the selected index: what a form sets.
    Q_PROPERTY(QStringList captions READ captions WRITE setCaptions)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE setItemIndex)
public:
    explicit RadioGroup(QWidget* parent = nullptr);
    RadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

    QStringList captions() const;
    // One button per item, none selected; the buttons made before are removed.
    void setCaptions(const QStringList& captions);

    int ItemIndex() const { return itemIndex_; }
    // Values below -1 become -1 (no button selected), values past the last item the last item.
    // A change selects the button and emits clicked(); setting the same index does nothing.
    void setItemIndex(int index);

    int count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* button(int index) const { return buttons_.value(index); }

signals:
    // The item index changed, by the operator or by the program.
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutButtons();

    QVector<QRadioButton*> buttons_;
    int itemIndex_ = -1;
};

}  // namespace orvex
