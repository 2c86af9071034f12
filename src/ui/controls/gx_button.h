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
    TGxButtonStyle ButtonStyle() const { return look_.buttonStyle; }
    void setButtonStyle(TGxButtonStyle style);  // rounded styles also shape the widget
    TGxBtnFrameType FlatFrameType() const { return look_.flatFrameType; }
    int RoundDiameter() const { return look_.roundDiameter; }
    void setRoundDiameter(int diameter);

    // --- Face ------------------------------------------------------------------------------
    bool Gradation() const { return look_.gradation; }
    void setGradation(bool on);  // turning it on turns ParentColor off
    GxColor GradBeginColor() const { return look_.gradBeginColor; }
    GxColor GradEndColor() const { return look_.gradEndColor; }
    void setGradEndColor(const GxColor& c);
    GxColor Color() const { return look_.color; }
    void setColor(const GxColor& c);  // also turns ParentColor off
    bool ParentColor() const { return FParentColor; }
    void setParentColor(bool on);  // plain face in the parent's background colour
    GxColor PsColor() const { return look_.psColor; }
    GxColor PsGradBeginColor() const { return look_.psGradBeginColor; }
    GxColor PsGradEndColor() const { return look_.psGradEndColor; }
    void setPsGradEndColor(const GxColor& c) { look_.psGradEndColor = c; }

    // --- Fonts (Font is QWidget::font(); ParentFont is true until a font is set) ------------
    GxColor FontColor() const { return look_.fontColor; }
    bool ParentFont() const;
    void setParentFont(bool on);
    QFont PsFont() const { return look_.psFont.font; }
    void setPsFont(const QFont& font) { look_.psFont.font = font; }
    GxColor PsFontColor() const { return look_.psFont.color; }

    // --- Captions --------------------------------------------------------------------------
    TGxBtnCaption* CaptionA() { return &FCaptionA; }
    const TGxBtnCaption* CaptionA() const { return &FCaptionA; }
    TGxBtnCaption* CaptionB() { return &FCaptionB; }
    const TGxBtnCaption* CaptionB() const { return &FCaptionB; }
    int CaptionLineSpace() const { return look_.captionLineSpace; }
    int CaptionTop() const { return look_.captionTop; }
    void setCaptionTop(int top);  // a new value turns CaptionVertCenter off
    bool CaptionVertCenter() const { return look_.captionVertCenter; }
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
    int Led_Size() const { return look_.ledSize; }
    GxColor Led_OnColor() const { return look_.ledOnColor; }
    GxColor Led_OffColor() const { return look_.ledOffColor; }

    // --- Behaviour -------------------------------------------------------------------------
    bool Alternative() const { return look_.alternative; }
    void setAlternative(bool on) { look_.alternative = on; }
    bool Push() const { return look_.push; }
    void setPush(bool push);  // a new value paints at once
    bool HasFocus() const { return look_.hasFocus; }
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

    bool FCancel = false;
    GxButtonLook look_;
    TGxBtnCaption FCaptionA{this};
    TGxBtnCaption FCaptionB{this};
    int FModalResult = 0;
    TGxBtnImage FImage{this};
    bool BtnRgn = false;  // a rounded shape is applied as the widget mask
    bool fgMouseDown = false;
    bool fgParent = false;
    bool FActivate = true;
    int FGroupIndex = 0;
    QString FOn_textA;
    QString FOn_textB;
    QString FOff_textA;
    QString FOff_textB;
    bool FChg_text = false;
    QString FImageFile;

    // Properties a plain QWidget lacks.
    bool FParentColor = false;
    int FTag = 0;
    bool FTabStop = true;

    bool leftHeld_ = false;    // a left press began on the button and is not released yet
    bool clickArmed_ = false;  // that press was a single press: its release may click
    QShortcut* cancelShortcut_ = nullptr;
};

}  // namespace orvex
