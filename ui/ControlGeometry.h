#pragma once
// UITools control geometry and window fonts.
//
// Windows are designed with fixed geometry. A control's locks name the edges
// of its parent whose distance it keeps when the parent's size changes
// (default: left and top); EnableEdgeLocking makes a container apply them
// whenever it is resized, and Resize applies them for one explicit resize.
//
// Window fonts: SetTextFonts gives every control of a window its font by
// kind — text inputs the input size, labels and check boxes the normal size
// (ui/SmallLabel.h / ui/SmallCheckBox.h, the small size), pop-ups,
// group boxes, push and radio buttons and tab widgets the normal size, item
// views the list font. A font name of "-" and a size below 0 keep the
// control's own; the empty name and the size 0 give the platform's standard
// font and size for that kind of control. Sizes are pixels.
//
// GUI thread only.
#include <QString>
#include <cstdint>
#include <vector>

class QObject;
class QWidget;

namespace UITools {

enum LockEdge : unsigned { LockLeft = 1, LockTop = 2, LockRight = 4, LockBottom = 8 };
/// Stores the control's locks (a mask of LockEdge).
void SetLocks(QWidget* control, unsigned locks);
/// The control's locks; LockLeft | LockTop when none were set.
unsigned Locks(const QWidget* control);
/// From now on, whenever `container` is resized, its children follow their
/// locks (as Resize does, without resizing the container again).
void EnableEdgeLocking(QWidget* container);

// ---- geometry accessors: a control's geometry in its parent, a window's
// content area on the screen; 0 / nothing for null.
int32_t CtrlLeft(const QWidget* w);
int32_t CtrlTop(const QWidget* w);
int32_t CtrlWidth(const QWidget* w);
int32_t CtrlHeight(const QWidget* w);
void CtrlSetLeft(QWidget* w, int32_t left);
void CtrlSetTop(QWidget* w, int32_t top);
/// A control's parent widget; null for a window.
QWidget* CtrlParent(const QWidget* w);

/// Resizes the control and moves or stretches its children by their locks
/// (children of a stacked or tab widget stay; a resized child passes the
/// change on to its own children).
void Resize(QWidget* control, int32_t width, int32_t height);

/// The application font's size over the designed font's (9 points): 1 at
/// the designed font, 17/9 at 17 points.
double FontScale();
/// A size in pixels designed for the designed font (the small print's 10 or
/// 11 px), at the application font: `designed` x FontScale(), rounded, at
/// least 1; `designed` itself at the designed font.
int32_t ScaledToFont(int32_t designed);

/// The width of the text in the font (empty name: the application font) at
/// the size in pixels (0: the font's own size).
double StringWidth(const QString& text, const QString& fontName, int32_t size);

/// The height a one-line control (a text input, a pop-up, a button) needs
/// to show its font's whole line inside its frame, as its style measures it;
/// never below `designed`. At the designed font it is `designed`.
int32_t FontFitHeight(const QWidget* control, int32_t designed);

/// See the file comment. Inputs are switched between 22 and 26 pixels high;
/// at a font whose line needs more (FontFitHeight), between that and 4 more.
void SetTextFonts(QWidget* window, const QString& fontName, int32_t normalSize, int32_t smallSize, int32_t inputSize,
                  bool enlargeInputs, const QString& listFontName, int32_t listFontSize);
/// SetTextFonts with the preferences "Default Font Name" (""), "Default Font
/// Size" (0), "Small Font Size" (10, the size at the designed font: scaled
/// to the application font, ScaledToFont), "Input Font Size" (0), "Enlarge
/// Input Height" (false) and Config::ListFontName / ListFontSize.
void SetTextFontsFromPrefs(QWidget* window);
/// The same for some controls of the window only, with their parts: a
/// window's new controls get its fonts without a pass over every other one.
void SetTextFontsFromPrefs(QWidget* window, const std::vector<QWidget*>& controls);
/// How many controls the calls above have given fonts in this process (a
/// work count for tests and benches).
uint64_t ControlsGivenFonts();
/// Enlarge and exactly `small` high: `large` high, the top moved up by half
/// the difference; not enlarge and any other height than `small`: `small`
/// high, the top moved down by that half; otherwise nothing.
void SwitchControlHeight(QWidget* control, int32_t small, int32_t large, bool enlarge);

/// An integer rectangle value.
struct MyRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  MyRect() = default;
  MyRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  static MyRect WithWidthHeight(int32_t l, int32_t t, int32_t w, int32_t h) { return MyRect(l, t, l + w, t + h); }
};

}  // namespace UITools
