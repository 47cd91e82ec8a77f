#pragma once
// The one way this program shows a dialog: window-modal (or application-modal
// without a parent) and asynchronous. `Show` opens the dialog with open() and
// returns at once; `done` runs later on the GUI thread with the dialog's
// result code, and only while `context` (usually the window that asked)
// still exists. There is never a nested event loop (no exec()), so every step
// after a dialog lives in its completion and must not assume anything about
// the window beyond what `context` guarantees.
//
// Tests install a responder: every dialog shown through here is then offered
// to it first, and an answer it gives completes the dialog on the next turn
// of the event loop without showing anything. No test can hang on a dialog.
//
// GUI thread only.
#include <QPointer>
#include <functional>
#include <optional>

class QDialog;
class QObject;
class QWidget;

namespace UI {

/// Shows `dialog` (which this call owns from now on: it is deleted after it
/// finished) and calls `done(result)` once it is answered, unless `context`
/// is gone by then. `result` is QDialog::result() for plain dialogs and the
/// standard button or role for message boxes (see MessageDialogs). Closing
/// the dialog without an answer reports QDialog::Rejected.
void Show(QDialog* dialog, QObject* context, std::function<void(int result)> done);

/// A test responder: given the dialog about to be shown, returns the result
/// to answer with, or nothing to let the dialog show normally. Set an empty
/// function to remove it.
using DialogResponder = std::function<std::optional<int>(QDialog* dialog)>;
void SetDialogResponderForTesting(DialogResponder responder);

/// How many dialogs went through Show() and are not yet answered.
int OpenDialogCount();

}  // namespace UI
