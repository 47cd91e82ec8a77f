#pragma once
// UITools message dialogs: one call for a standard alert with up to three
// buttons, and one for bringing the application to the front.
//
// The alert is asynchronous (ui/AsyncDialog.h): ShowMessageDialog returns at
// once and `done` gets the answer later, only while `context` lives. Given a
// window, the alert is window-modal on it (the window is shown first when it
// is hidden); without one it is application-modal.
//
// Answer codes: 1 the action button (the default button, always shown), 2 the
// cancel button, 3 the alternate button, 0 when the dialog was closed without
// any of them.
//
// Caption rules (callers pass "*" for "the usual caption"):
//   action    — a caption of two or more characters is shown as it is; an
//               empty or one-character caption keeps the platform's "OK";
//   cancel    — shown only when its caption is not empty; one character gives
//               the catalogue's "Cancel", longer captions stand as they are;
//   alternate — shown only when its caption is not empty, always as given.
// Both texts are plain text (no mark-up, no links) and can be selected.
// Icon words: "ask" a question, "note" information, "stop" critical; any
// other word leaves the dialog without an icon.
//
// Tests answer through UI::SetDialogResponderForTesting: a responder gets
// the QMessageBox and answers with the code itself (1, 2, 3 or 0).
//
// GUI thread only.
#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace UITools {

/// One button of an alert made by MakeAlert: a standard button (the answer
/// UI::Show reports for it is its value) with `caption` where one is given,
/// or, when `standard` is NoButton, a button of our own with `caption` and
/// `role`. `code` (when 0 or more) is what MessageDialogCode gives for it.
struct AlertButton {
  enum Kind { Plain = 0, Default = 1, Escape = 2 };
  QMessageBox::StandardButton standard = QMessageBox::NoButton;
  QString caption;
  int kind = Plain;  // Default (Return), Escape (Esc and closing the box) or both
  QMessageBox::ButtonRole role = QMessageBox::InvalidRole;
  int code = -1;
};

/// Every alert and question of the program is made here and nowhere else:
/// its buttons in the order of the desktop's dialog button layout, with the
/// default button (Return, and the focus) and the escape button (Esc) they
/// are given here, whatever that layout's order, and its texts as
/// SetPlainTexts shows them. Exactly one button is the default. In a box
/// given no escape button, Esc answers a lone button, else the one button
/// with the reject role, else nothing (by roles, never by the layout's
/// order). The caller owns the box; UI::Show shows it.
QMessageBox* MakeAlert(QWidget* window, QMessageBox::Icon icon, const QString& title, const QList<AlertButton>& buttons,
                       const QString& message, const QString& explanation);

/// Builds the alert without showing it (the caption and icon rules applied;
/// each button carries its code in the property "zvCode"; the action button
/// the default, the cancel button, when shown, the escape button). The
/// caller owns the box; ShowMessageDialog takes it from here.
QMessageBox* MakeMessageDialog(QWidget* window, const QString& icon, const QString& actionCaption,
                               const QString& cancelCaption, const QString& alternateCaption, const QString& message,
                               const QString& explanation);

/// The answer code of a finished alert from MakeMessageDialog: the clicked
/// button's code, else `result` when it is 0..3 (a test responder's answer),
/// else 0.
int MessageDialogCode(QMessageBox* box, int result);

/// Sets the message and explanation of `box` as plain text, selectable, so
/// that names and outside texts in them are shown as written (never mark-up,
/// never a link). The box lays them out as Qt's message box does (a text
/// that fits half the screen, at most 500 px, on its lines; a longer one
/// wrapped there); a path line, or a line of prose with a path or an
/// address in it, that must not wrap widens the box up to 800 px within the
/// screen's limit (a longer line of prose puts its path on a line of its
/// own). Each line is
/// fitted to that width by its label's font (UITools::ElidedText: a path
/// loses its folders before its last name; entries that would come out
/// alike keep where they differ), again when the box is shown and when its
/// font or style changes. Every alert of the program shows its texts this
/// way.
void SetPlainTexts(QMessageBox* box, const QString& message, const QString& explanation);

/// Shows the alert and calls done(code) once it is answered, unless `context`
/// is gone by then (with a null context the window, when given, is the
/// context; `done` may be empty).
void ShowMessageDialog(QWidget* window, const QString& icon, const QString& actionCaption, const QString& cancelCaption,
                       const QString& alternateCaption, const QString& message, const QString& explanation,
                       QObject* context = nullptr, std::function<void(int code)> done = {});

/// A note with the single default button; `done` (optional) runs when it is
/// dismissed.
void ShowMsg(QWidget* window, const QString& message, const QString& explanation, QObject* context = nullptr,
             std::function<void()> done = {});

/// Brings the application's active (else its first visible) window to the
/// front and asks the window manager to activate it. Failures are ignored.
void BringSelfToFront();

}  // namespace UITools
