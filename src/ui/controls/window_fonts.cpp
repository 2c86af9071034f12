/*
 * Builds fonts sized in pixels, not points, so the screen's DPI setting does not change them.
 */
#include "ui/controls/window_fonts.h"

#include <QStringList>

namespace orvex {

QFont TahomaFont(int pixelSize, bool bold) {
    QFont font;
    // Characters missing from the first families, such as Japanese ones, can come from the last.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont JapaneseFormFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                      QStringLiteral("IPAexGothic"), QStringLiteral("Meiryo")});
    font.setPixelSize(24);
    return font;
}

}  // namespace orvex
