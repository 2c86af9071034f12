#pragma once
// TGxButton: the owner-drawn gradient push button of the main window.
//
// A plain QWidget rather than a QAbstractButton: the button latches on the mouse *press*
// (Alternative/Push), ignores the space bar, takes Enter and Escape as dialog keys and clicks
// only on a release over itself, none of which QAbstractButton does.
//
// Pointer:  left press  -> take focus (HasFocus), pressed look, toggle Push (Alternative),
// mouseDown
//           left release over the button after a single press -> Click; then unpressed, mouseUp
//           double-click -> the press steps again (Push toggles back), doubleClicked, no click
// Keys:     Enter on the focused button, no Shift/Ctrl/Alt, HasFocus -> Click
//           Enter otherwise (a modifier held, or HasFocus off) -> clicked() alone
//           Escape anywhere in the window -> Click of the button whose Cancel is set (HasFocus)
// Click:    the window's modal result (dialogs), group release, clicked(), repaint later.
//           Group release: every TGxButton of the same window with the same GroupIndex (not 0)
//           and a different Tag gets Push = false. Buttons sharing this button's Tag are left.
//
// The painting itself is GxDrawButton (controls/gx_button_paint.h); this class only feeds it.

#include <QFont>
#include <QString>
#include <QWidget>

#include "ui/controls/gx_button_paint.h"
#include "ui/controls/gx_button_parts.h"
#include "ui/controls/gx_button_state.h"

class QShortcut;

namespace orvex {

class TGxButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Alternative READ Alternative WRITE setAlternative)
    Q_PROPERTY(bool Push READ Push WRITE setPush)
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE setGroupIndex)
    Q_PROPERTY(bool Chg_text READ Chg_text WRITE setChg_text)
    Q_PROPERTY(QString On_textA READ On_textA WRITE setOn_textA)
    Q_PROPERTY(QString Off_textA READ Off_textA WRITE setOff_textA)

public:
    explicit TGxButton(QWidget* parent = nullptr);
    // The name becomes caption A when a parent is given (a button made in code shows its name
    // until a caption is set).
    TGxButton(const QString& name, QWidget* parent);
    ~TGxButton() override;

    // --- Frame and shape -------------------------------------------------------------------
    TGxButtonStyle ButtonStyle() const { return FButtonStyle; }
    void setButtonStyle(TGxButtonStyle style);  // rounded styles also shape the widget
    TGxBtnFrameType FlatFrameType() const { return FFlatFrameType; }
    int RoundDiameter() const { return FRoundDiameter; }
    void setRoundDiameter(int diameter);

    // --- Face ------------------------------------------------------------------------------
    bool Gradation() const { return FGradation; }
    void setGradation(bool on);  // turning it on turns ParentColor off
    GxColor GradBeginColor() const { return FGradBeginColor; }
    GxColor GradEndColor() const { return FGradEndColor; }
    void setGradEndColor(const GxColor& c);
    GxColor Color() const { return FColor; }
    void setColor(const GxColor& c);  // also turns ParentColor off
    bool ParentColor() const { return FParentColor; }
    void setParentColor(bool on);  // plain face in the parent's background colour
    GxColor PsColor() const { return FPsColor; }
    GxColor PsGradBeginColor() const { return FPsGradBeginColor; }
    GxColor PsGradEndColor() const { return FPsGradEndColor; }
    void setPsGradEndColor(const GxColor& c) { FPsGradEndColor = c; }

    // --- Fonts (Font is QWidget::font(); ParentFont is true until a font is set) ------------
    GxColor FontColor() const { return FFontColor; }
    bool ParentFont() const;
    void setParentFont(bool on);
    QFont PsFont() const { return FPsFont; }
    void setPsFont(const QFont& font) { FPsFont = font; }
    GxColor PsFontColor() const { return FPsFontColor; }

    // --- Captions --------------------------------------------------------------------------
    TGxBtnCaption* CaptionA() { return &FCaptionA; }
    const TGxBtnCaption* CaptionA() const { return &FCaptionA; }
    TGxBtnCaption* CaptionB() { return &FCaptionB; }
    const TGxBtnCaption* CaptionB() const { return &FCaptionB; }
    int CaptionLineSpace() const { return FCaptionLineSpace; }
    int CaptionTop() const { return FCaptionTop; }
    void setCaptionTop(int top);  // a new value turns CaptionVertCenter off
    bool CaptionVertCenter() const { return FCaptionVertCenter; }
    void setCaptionVertCenter(bool on);

    // --- Image -----------------------------------------------------------------------------
    TGxBtnImage* Image() { return &FImage; }
    const TGxBtnImage* Image() const { return &FImage; }
    QString ImageFile() const { return FImageFile; }
    // Loads .jpg/.jpeg (JPEG), .png and .bmp files, extension in any letter case; any other
    // extension clears ImageFile and leaves an empty bitmap; an empty path empties the picture.
    // Does not repaint. Returns false when the file cannot be read or decoded; ImageFile then
    // holds the new path and the picture is unchanged.
    bool setImageFile(const QString& path);

    // --- Lamp ------------------------------------------------------------------------------
    int Led_Size() const { return FLed_Size; }
    GxColor Led_OnColor() const { return FLed_OnColor; }
    GxColor Led_OffColor() const { return FLed_OffColor; }

    // --- Behaviour -------------------------------------------------------------------------
    bool Alternative() const { return FAlternative; }
    void setAlternative(bool on) { FAlternative = on; }
    bool Push() const { return FPush; }
    void setPush(bool push);  // a new value paints at once
    bool HasFocus() const { return FHasFocus; }
    void setHasFocus(bool on);
    bool Cancel() const { return FCancel; }
    void setCancel(bool on);
    int ModalResult() const { return FModalResult; }
    void setModalResult(int result) { FModalResult = result; }
    bool Activate() const { return FActivate; }
    void setActivate(bool on) { FActivate = on; }
    int GroupIndex() const { return FGroupIndex; }
    void setGroupIndex(int index) { FGroupIndex = index; }
    int Tag() const { return FTag; }
    void setTag(int tag) { FTag = tag; }
    bool TabStop() const { return FTabStop; }

    bool Chg_text() const { return FChg_text; }
    void setChg_text(bool on) { FChg_text = on; }
    QString On_textA() const { return FOn_textA; }
    void setOn_textA(const QString& t) { FOn_textA = t; }
    QString On_textB() const { return FOn_textB; }
    QString Off_textA() const { return FOff_textA; }
    void setOff_textA(const QString& t) { FOff_textA = t; }
    QString Off_textB() const { return FOff_textB; }

    // The pressed look is on (left button held on the button, not yet released or dragged off).
    bool MouseDown() const { return fgMouseDown; }

    // The caption a reader should hear: what the next paint shows (caption-text switching
    // applied), caption A and caption B joined by a space.
    QString CaptionText() const;

    // Everything the painting reads, as a value.
    GxButtonPaintState PaintState() const;
    // Paints the whole button on a canvas of the button's size (also what paintEvent does):
    // applies caption-text switching and keeps what the painting computes (caption top, image
    // position).
    void DrawButton(QPainter& painter);

public slots:
    // The button's click: modal result, group release, clicked(). Does not change Push.
    void Click();
    // A whole click as a pointer would make it, without a pointer: latching toggle, Click,
    // release. Used by the accessibility press action.
    void Press();

signals:
    void clicked();
    void doubleClicked();
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseMove(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, QPoint pos);
    void mouseEnter(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, QPoint pos);
    void mouseLeave(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, QPoint pos);
    void focusEntered();  // only while HasFocus is set
    void focusExited();   // only while HasFocus is set
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    void keyPress(const QString& text);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    friend class TGxBtnCaption;
    friend class TGxBtnImage;

    void init(const QString& name);
    void pressSteps();
    bool isOverButton(const QPoint& pos) const;
    bool isRounded() const;
    void applyShape();
    void updateCancelShortcut();
    void captionTextChanged();
    void pushChanged();

    TGxButtonStyle FButtonStyle = TGxButtonStyle::bsNormal;
    bool FCancel = false;
    TGxBtnCaption FCaptionA{this};
    TGxBtnCaption FCaptionB{this};
    int FCaptionLineSpace = 4;
    int FCaptionTop = 0;
    bool FCaptionVertCenter = true;
    TGxBtnFrameType FFlatFrameType = TGxBtnFrameType::bffFlat;
    bool FGradation = true;
    GxColor FGradBeginColor{255, 255, 255};
    GxColor FGradEndColor{192, 192, 192};
    bool FHasFocus = true;
    int FModalResult = 0;
    TGxBtnImage FImage{this};
    int FRoundDiameter = 10;
    bool BtnRgn = false;  // a rounded shape is applied as the widget mask
    bool fgMouseDown = false;
    bool fgParent = false;
    bool FAlternative = false;
    bool FPush = false;
    QFont FPsFont;
    GxColor FPsGradBeginColor{255, 255, 255};
    GxColor FPsGradEndColor{192, 192, 192};
    GxColor FPsColor = GxColor::system(GxSysColor::BtnFace);
    bool FActivate = true;
    int FGroupIndex = 0;
    QString FOn_textA;
    QString FOn_textB;
    QString FOff_textA;
    QString FOff_textB;
    bool FChg_text = false;
    QString FImageFile;
    int FLed_Size = 0;
    GxColor FLed_OnColor{0, 128, 0};
    GxColor FLed_OffColor{255, 0, 0};

    // Properties a plain QWidget lacks.
    GxColor FColor = GxColor::system(GxSysColor::BtnFace);
    bool FParentColor = false;
    GxColor FFontColor{0, 0, 0};
    GxColor FPsFontColor{0, 0, 0};
    int FTag = 0;
    bool FTabStop = true;

    bool leftHeld_ = false;    // a left press began on the button and is not released yet
    bool clickArmed_ = false;  // that press was a single press: its release may click
    QShortcut* cancelShortcut_ = nullptr;
};

}  // namespace orvex
