// The mouse-over flags, the hints of Speed and Volume, and the mouse-wheel rule.
//
// The operator adjusts a list or a slider by turning the wheel over it, wherever the input
// focus is. The rule acts on every control whose mouse-over flag is set; the focused control
// then gets the wheel as well, as it would without the rule.

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

#include "domain/keyer/key_timing.h"
#include "ui/main_window/orvex_form.h"

namespace orvex {

void TOrvexForm::setMouseOver(QObject* control, bool over) {
    if (control == c_.Volume) {
        // The hint is made on entering only: a wheel change shows after the next entry.
        if (over) c_.Volume->setToolTip(QStringLiteral("%1%").arg(c_.Volume->value()));
        flags_.OnVolume = over;
    } else if (control == c_.Speed) {
        if (over) c_.Speed->setToolTip(CharsPerMinuteText(c_.Speed->value()));
        flags_.OnSpeed = over;
    } else if (control == c_.ComboBox1) {
        flags_.OnFrequency = over;
    } else if (control == c_.ContactSafe) {
        flags_.OnContact = over;
    } else if (control == c_.Ratio) {
        flags_.OnRatio = over;
    } else if (control == c_.DotSpace) {
        flags_.OnDotSpace = over;
    } else if (control == c_.DashSpace) {
        flags_.OnDashSpace = over;
    }
}

void TOrvexForm::FormMouseWheelDown() { FormMouseWheel(-1); }
void TOrvexForm::FormMouseWheelUp() { FormMouseWheel(+1); }

void TOrvexForm::FormMouseWheel(int step) {
    // Sliders stop at their ends; a change of position runs their change handler.
    if (flags_.OnVolume) {
        c_.Volume->setValue(WheelSliderPosition(c_.Volume->value(), c_.Volume->minimum(),
                                                c_.Volume->maximum(), step));
    }
    if (flags_.OnSpeed) {
        c_.Speed->setValue(
            WheelSliderPosition(c_.Speed->value(), c_.Speed->minimum(), c_.Speed->maximum(), step));
    }
    // Lists run off their ends into "nothing selected"; no change handler runs, so the keyer's
    // lengths follow at the next timing computation and the tone is not rebuilt.
    const std::array<std::pair<bool, QComboBox*>, 5> lists{{{flags_.OnFrequency, c_.ComboBox1},
                                                            {flags_.OnContact, c_.ContactSafe},
                                                            {flags_.OnRatio, c_.Ratio},
                                                            {flags_.OnDotSpace, c_.DotSpace},
                                                            {flags_.OnDashSpace, c_.DashSpace}}};
    for (const auto& [on, box] : lists) {
        if (on) SetListIndex(box, WheelListIndex(box->currentIndex(), box->count(), step));
    }
}

bool TOrvexForm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            setMouseOver(watched, true);
            break;
        case QEvent::Leave:
            setMouseOver(watched, false);
            break;
        case QEvent::Wheel: {
            // A wheel event handed on to the focused control below is left to that control.
            if (forwardingWheel_) break;
            auto* wheel = static_cast<QWheelEvent*>(event);
            const int notches = notches_.add(wheel->angleDelta().y());
            for (int i = 0; i < notches; ++i) FormMouseWheelUp();
            for (int i = 0; i > notches; --i) FormMouseWheelDown();

            // The focused control elsewhere in the window handles the wheel as it would without
            // the rule. The control under the pointer has been stepped by the rule already: its
            // own wheel handling would step it a second time.
            auto* target = qobject_cast<QWidget*>(watched);
            QWidget* focus = QApplication::focusWidget();
            if (focus != nullptr && target != nullptr && focus->window() == this &&
                focus != target && !target->isAncestorOf(focus)) {
                QWheelEvent copy(focus->mapFromGlobal(wheel->globalPosition()),
                                 wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                                 wheel->buttons(), wheel->modifiers(), wheel->phase(),
                                 wheel->inverted(), wheel->source());
                forwardingWheel_ = true;
                QCoreApplication::sendEvent(focus, &copy);
                forwardingWheel_ = false;
            }
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvex
