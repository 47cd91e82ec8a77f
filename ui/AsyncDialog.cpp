#include "ui/AsyncDialog.h"

#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <memory>

namespace UI {
namespace {
DialogResponder gResponder;
int gOpen = 0;

void finish(QDialog* dialog, QPointer<QObject> context, bool hadContext, const std::function<void(int)>& done,
            int result) {
  --gOpen;
  dialog->deleteLater();
  if (hadContext && !context) return;
  if (done) done(result);
}
}  // namespace

void Show(QDialog* dialog, QObject* context, std::function<void(int result)> done) {
  if (!dialog) return;
  ++gOpen;
  QPointer<QObject> ctx(context);
  const bool hadContext = context != nullptr;
  auto fired = std::make_shared<bool>(false);
  // A dialog destroyed unanswered (its parent window went away with it)
  // counts as answered: its completion is dropped with the window. This
  // holds for an answer a test responder queued as well.
  QObject::connect(dialog, &QObject::destroyed, [fired] {
    if (*fired) return;
    *fired = true;
    --gOpen;
  });
  auto complete = [dialog, ctx, hadContext, done, fired](int result) {
    if (*fired) return;
    *fired = true;
    finish(dialog, ctx, hadContext, done, result);
  };
  if (gResponder) {
    if (std::optional<int> answer = gResponder(dialog)) {
      const int result = *answer;
      QMetaObject::invokeMethod(
          dialog, [complete, result] { complete(result); }, Qt::QueuedConnection);
      return;
    }
  }
  QObject::connect(dialog, &QDialog::finished, dialog, complete);
  dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->open();
}

void SetDialogResponderForTesting(DialogResponder responder) { gResponder = std::move(responder); }

int OpenDialogCount() { return gOpen; }

}  // namespace UI
