#include "app/keyboard_paddle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include "app/app_log.h"

namespace orvex {

namespace {

constexpr quint32 kKeysymControlL = 0xffe3;
constexpr quint32 kKeysymControlR = 0xffe4;
constexpr quint32 kX11KeycodeControlL = 37;
constexpr quint32 kX11KeycodeControlR = 105;

// J2 has at most eight bits; a bit number outside them (a hand-edited settings file) names no
// contact, so there is nothing to close.
bool IsContactBit(int bit) { return bit >= 0 && bit <= 7; }

}  // namespace

CtrlKey ClassifyCtrlKey(const QKeyEvent& event) {
    switch (event.nativeVirtualKey()) {
        case kKeysymControlL:
            return CtrlKey::Left;
        case kKeysymControlR:
            return CtrlKey::Right;
        default:
            break;
    }
    if (event.key() != Qt::Key_Control) return CtrlKey::None;
    switch (event.nativeScanCode()) {
        case kX11KeycodeControlL:
            return CtrlKey::Left;
        case kX11KeycodeControlR:
            return CtrlKey::Right;
        default:
            break;
    }
    // With native information present but unknown (another platform's codes), guessing could
    // key the wrong element; only a platform that gives none at all falls back to the dot.
    if (event.nativeScanCode() == 0 && event.nativeVirtualKey() == 0) return CtrlKey::Left;
    return CtrlKey::None;
}

bool TakesTyping(const QWidget* widget) {
    if (widget == nullptr) return false;
    if (qobject_cast<const QLineEdit*>(widget) != nullptr) return true;
    if (qobject_cast<const QPlainTextEdit*>(widget) != nullptr) return true;
    if (qobject_cast<const QTextEdit*>(widget) != nullptr) return true;
    if (qobject_cast<const QAbstractSpinBox*>(widget) != nullptr) return true;
    const auto* box = qobject_cast<const QComboBox*>(widget);
    return box != nullptr && box->isEditable();
}

bool PaddleMayKey(const QWidget* mainWindow) {
    return mainWindow != nullptr && QApplication::activeWindow() == mainWindow &&
           !TakesTyping(QApplication::focusWidget());
}

KeyboardPaddle::KeyboardPaddle(BitSource bits, ContactSink sink, KeyingPlace place, QObject* parent)
    : QObject(parent), bits_(std::move(bits)), sink_(std::move(sink)), place_(std::move(place)) {}

KeyboardPaddle::~KeyboardPaddle() {
    ReleaseAll();
    if (installed_ && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(this);
}

void KeyboardPaddle::Install() {
    if (installed_ || QCoreApplication::instance() == nullptr) return;
    installed_ = true;
    QCoreApplication::instance()->installEventFilter(this);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // No window of ours has the keyboard any more: the key's release will go elsewhere.
        connect(gui, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (window == nullptr) ReleaseAll();
        });
    }
}

void KeyboardPaddle::ReleaseAll() {
    leftBit_ = -1;
    rightBit_ = -1;
    Apply();
}

bool KeyboardPaddle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            // An auto-repeat comes as a release and a press: the key never went up.
            if (key->isAutoRepeat()) break;
            const CtrlKey which = ClassifyCtrlKey(*key);
            if (which != CtrlKey::None) SetKey(which, event->type() == QEvent::KeyPress);
            break;
        }
        // A window of ours that loses the keyboard (to another program, or hidden while a key
        // is down) may never see the release. Releasing on every window switch is the safe
        // side: a key held across a switch between our own windows is rare, and it reopens
        // only that contact, which the operator's next press closes again.
        case QEvent::WindowDeactivate:
        case QEvent::ApplicationDeactivate:
            ReleaseAll();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);  // never consumed: Ctrl still makes shortcuts
}

void KeyboardPaddle::SetKey(CtrlKey key, bool down) {
    // The same event is seen once per receiver (window, focus widget, its parents): only a
    // change of a key's state counts.
    int& held = key == CtrlKey::Left ? leftBit_ : rightBit_;
    if (down == (held >= 0)) return;
    // A press where a shortcut may follow is only Ctrl; its release then finds the key up.
    if (down && place_ && !place_()) return;
    if (down) {
        const Bits bits = bits_ ? bits_() : Bits{};
        const int bit = key == CtrlKey::Left ? bits.dot : bits.dash;
        // A bit that names no contact is remembered as "down, nothing closed".
        held = IsContactBit(bit) ? bit : 8;
    } else {
        held = -1;
    }
    qCDebug(lcApp) << "keyboard paddle:" << (key == CtrlKey::Left ? "Left" : "Right") << "Ctrl"
                   << (down ? "down, bit" : "up") << (down ? held : -1);
    Apply();
}

void KeyboardPaddle::Apply() {
    // A contact is closed while either key holds it: with DotIO equal to DashIO, releasing one
    // key must not open the contact the other still holds.
    unsigned mask = 0;
    for (int bit : {leftBit_, rightBit_}) {
        if (IsContactBit(bit)) mask |= 1u << bit;
    }
    const unsigned changed = mask ^ heldMask_;
    heldMask_ = mask;
    if (!sink_) return;
    for (int bit = 0; bit <= 7; ++bit) {
        if (changed & (1u << bit)) sink_(bit, (mask & (1u << bit)) != 0);
    }
}

}  // namespace orvex
