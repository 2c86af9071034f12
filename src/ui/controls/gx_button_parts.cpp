#include "ui/controls/gx_button_parts.h"

#include "ui/controls/gx_button.h"

namespace orvex {

void TGxBtnCaption::changed() {
    if (FGxBtn) FGxBtn->captionTextChanged();
}

void TGxBtnCaption::setCaption(const QString& text) {
    if (state_.text == text) return;
    state_.text = text;
    changed();
}

void TGxBtnCaption::setAlignment(TGxBtnAlignment alignment) {
    if (state_.alignment == alignment) return;
    state_.alignment = alignment;
    changed();
}

void TGxBtnCaption::setLeft(int left) {
    if (state_.left == left) return;
    state_.left = left;
    changed();
}

void TGxBtnCaption::setRight(int right) {
    if (state_.right == right) return;
    state_.right = right;
    changed();
}

void TGxBtnImage::repaintOwner() {
    if (FGxBtn) FGxBtn->repaint();
}

void TGxBtnImage::setPicture(const GxPicture& picture) {
    state_.picture = picture;
    if (state_.picture.isBitmapOrIcon())
        repaintOwner();
    else
        state_.picture = GxPicture{};
}

void TGxBtnImage::setLeft(int left) {
    if (state_.left == left) return;
    state_.left = left;
    // Cleared before the repaint, so that the paint already sees a fixed position instead of a
    // centred one.
    state_.horzCenter = false;
    repaintOwner();
}

void TGxBtnImage::setTop(int top) {
    if (state_.top == top) return;
    state_.top = top;
    state_.vertCenter = false;
    repaintOwner();
}

void TGxBtnImage::setVisible(bool visible) {
    if (state_.visible == visible) return;
    state_.visible = visible;
    repaintOwner();
}

void TGxBtnImage::setTransParent(bool transparent) {
    if (state_.transparent == transparent) return;
    state_.transparent = transparent;
    repaintOwner();
}

void TGxBtnImage::setVertCenter(bool on) {
    if (state_.vertCenter == on) return;
    state_.vertCenter = on;
    if (on) repaintOwner();
}

void TGxBtnImage::setHorzCenter(bool on) {
    if (state_.horzCenter == on) return;
    state_.horzCenter = on;
    if (on) repaintOwner();
}

void TGxBtnImage::setStretch(bool on) {
    if (state_.stretch == on) return;
    state_.stretch = on;
    if (on) repaintOwner();
}

}  // namespace orvex
