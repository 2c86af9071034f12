#pragma once
// The keyboard paddle: with the virtual board in use, Left Ctrl is the dot contact and Right
// Ctrl the dash contact. The two keys sit where both hands find them without looking.
//
// Ctrl is also the key of every shortcut (Ctrl+S in the keyboard window, Ctrl+C in a text box),
// and a press cannot wait to see whether a letter follows: a paddle must close its contact at
// once. So the keys key only where no shortcut can follow them: while the main window has the
// keyboard and its focus is not in a text field (PaddleMayKey). Elsewhere Ctrl is only Ctrl.
//
// The filter watches every key event of the application and passes each on unchanged (Ctrl
// must still work in shortcuts). A contact opens again on the key's release and whenever one
// of Orvex's windows or the whole application loses the keyboard, so a release that goes to
// another program cannot leave a contact stuck closed.
//
// Telling the two Ctrl keys apart needs the platform's key information:
//   - X11 (xcb) and Wayland report the XKB keysym as nativeVirtualKey: Control_L 0xffe3,
//     Control_R 0xffe4;
//   - failing that, the X keycode in nativeScanCode: 37 left, 105 right (evdev code + 8);
//   - a platform with no native key information at all (offscreen) gives Qt::Key_Control
//     alone: it counts as Left Ctrl, the dot.

#include <QObject>
#include <functional>

class QKeyEvent;
class QWidget;

namespace orvex {

enum class CtrlKey { None, Left, Right };

// Which Ctrl key the event is about, by the rules above; None for every other key.
CtrlKey ClassifyCtrlKey(const QKeyEvent& event);

// Whether `widget` takes typing, and with it the Ctrl shortcuts of text (copy, paste, select
// all, undo): line edits, memos, spin boxes and editable lists, read-only or not.
bool TakesTyping(const QWidget* widget);

// Whether a Ctrl press may key now: `mainWindow` is the active window and its focus is not on a
// widget that takes typing.
bool PaddleMayKey(const QWidget* mainWindow);

class KeyboardPaddle : public QObject {
    Q_OBJECT
public:
    // The J2 bit numbers of the dot and dash contacts at the moment of a press (the main
    // window's DotIO and DashIO).
    struct Bits {
        int dot = 3;
        int dash = 2;
    };
    using BitSource = std::function<Bits()>;
    // Closes (true) or opens (false) the contact on a J2 bit of the virtual board.
    using ContactSink = std::function<void(int bit, bool closed)>;
    // Asked at each press: whether the press may close a contact (empty: everywhere). A release
    // always opens what its press closed.
    using KeyingPlace = std::function<bool()>;

    KeyboardPaddle(BitSource bits, ContactSink sink, KeyingPlace place = {},
                   QObject* parent = nullptr);
    ~KeyboardPaddle() override;

    // Watches every key event of the running application and its loss of the keyboard.
    void Install();

    // Opens every contact the keys hold (focus lost, or the filter is going away).
    void ReleaseAll();

    // The bits currently held closed by the keys, one bit per J2 bit number.
    unsigned HeldMask() const { return heldMask_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetKey(CtrlKey key, bool down);
    void Apply();

    BitSource bits_;
    ContactSink sink_;
    KeyingPlace place_;
    // Each key keeps the bit it closed on its press, so a change of DotIO/DashIO while the key
    // is down still opens the right contact on release. -1: the key is up.
    int leftBit_ = -1;
    int rightBit_ = -1;
    unsigned heldMask_ = 0;  // contacts last reported closed
    bool installed_ = false;
};

}  // namespace orvex
