#pragma once
// The two owned parts of a gradient button: a caption line (TGxBtnCaption) and the image
// (TGxBtnImage). Each setter that changes something the button shows repaints its button at once.
// A part made without an owner (to be assigned to a button's part) repaints nothing.

#include "ui/controls/gx_button_state.h"

namespace orvex {

class TGxButton;

class TGxBtnCaption {
public:
    explicit TGxBtnCaption(TGxButton* owner = nullptr) : FGxBtn(owner) {}
    TGxBtnCaption(const TGxBtnCaption&) = delete;
    TGxBtnCaption& operator=(const TGxBtnCaption&) = delete;

    const QString& Caption() const { return state_.text; }
    void setCaption(const QString& text);
    TGxBtnAlignment Alignment() const { return state_.alignment; }
    void setAlignment(TGxBtnAlignment alignment);
    int Left() const { return state_.left; }
    void setLeft(int left);
    int Right() const { return state_.right; }
    void setRight(int right);

    const GxCaptionState& state() const { return state_; }

private:
    friend class TGxButton;
    void changed();

    TGxButton* FGxBtn;
    GxCaptionState state_;
};

class TGxBtnImage {
public:
    explicit TGxBtnImage(TGxButton* owner = nullptr) : FGxBtn(owner) {}
    TGxBtnImage(const TGxBtnImage&) = delete;
    TGxBtnImage& operator=(const TGxBtnImage&) = delete;

    const GxPicture& Picture() const { return state_.picture; }
    // Copies the picture; a bitmap or an icon repaints the button, anything else empties it.
    void setPicture(const GxPicture& picture);
    int Left() const { return state_.left; }
    void setLeft(int left);  // also turns HorzCenter off
    int Top() const { return state_.top; }
    void setTop(int top);  // also turns VertCenter off
    bool Visible() const { return state_.visible; }
    void setVisible(bool visible);
    bool TransParent() const { return state_.transparent; }
    void setTransParent(bool transparent);
    // Turning one of these three off changes nothing on screen (the last computed position stays),
    // so only turning it on repaints.
    bool VertCenter() const { return state_.vertCenter; }
    void setVertCenter(bool on);
    bool HorzCenter() const { return state_.horzCenter; }
    void setHorzCenter(bool on);
    bool Stretch() const { return state_.stretch; }
    void setStretch(bool on);

    const GxImageState& state() const { return state_; }

private:
    friend class TGxButton;
    void repaintOwner();

    TGxButton* FGxBtn;
    GxImageState state_;
};

}  // namespace orvex
