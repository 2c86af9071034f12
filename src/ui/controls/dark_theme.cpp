/*
 * Builds the shared dark colours by editing copies of the palettes passed in, and applies them to
 * widgets. DarkPalette() is the base for InWindowLook(), while DropDownsInWindowLook() copies
 * whatever each list already has. Roles not named here keep the caller's colours.
 */
#include "ui/controls/dark_theme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QWidget>

namespace orvex {

namespace {
// On the (60, 60, 60) background this grey gives a contrast of about 7.3:1.
const QColor kDisabledText(210, 210, 210);
}  // namespace

QColor DarkBackground() { return QColor(60, 60, 60); }

QPalette DarkPalette(QPalette palette) {
    const QColor background = DarkBackground();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button,
                      QPalette::ToolTipBase}) {
        palette.setColor(role, background);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                      QPalette::BrightText, QPalette::ToolTipText}) {
        palette.setColor(role, Qt::white);
    }
    // Disabled text stays readable (at least 4.5:1 on the background and on the lighter face
    // the style gives a disabled list) while still dimmer than the white of enabled text.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // Must follow the loop above: setColor() without a group writes the disabled group too and
        // would overwrite this grey.
        palette.setColor(QPalette::Disabled, role, kDisabledText);
    }
    palette.setColor(QPalette::Highlight, QColor(0, 120, 215));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

QPalette MarkPalette(QPalette palette) {
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(200, 200, 200));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(90, 90, 90));
    return palette;
}

void InWindowLook(QWidget* widget, const QFont& font) {
    widget->setFont(font);
    widget->setPalette(DarkPalette(widget->palette()));
}

// Call it after the lists have their final font and palette, since it copies the current values
// and reaches only lists that exist now.
void DropDownsInWindowLook(QWidget* window) {
    for (QComboBox* box : window->findChildren<QComboBox*>()) {
        box->view()->setFont(box->font());
        box->view()->setPalette(box->palette());
    }
}

}  // namespace orvex
