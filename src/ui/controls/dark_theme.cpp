#include "ui/controls/dark_theme.h"

namespace orvex {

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
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(140, 140, 140));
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

}  // namespace orvex
