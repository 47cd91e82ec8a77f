#include "ui/AsyncDialog.h"

#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <memory>

namespace UI {
namespace {
DialogResponder gResponder;
int gOpen = 0;

void finish(QDialog* dialog, QPointer<QObject> context, bool hadContext,
            const std::function<void(int)>& done, int result) {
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
  if (gResponder) {
    if (std::optional<int> answer = gResponder(dialog)) {
      const int result = *answer;
      QMetaObject::invokeMethod(
          dialog, [dialog, ctx, hadContext, done, result] { finish(dialog, ctx, hadContext, done, result); },
          Qt::QueuedConnection);
      return;
    }
  }
  auto fired = std::make_shared<bool>(false);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, ctx, hadContext, done, fired](int result) {
    if (*fired) return;
    *fired = true;
    finish(dialog, ctx, hadContext, done, result);
  });
  // A dialog destroyed unanswered (its parent window went away with it)
  // counts as answered: its completion is dropped with the window.
  QObject::connect(dialog, &QObject::destroyed, [fired] {
    if (*fired) return;
    *fired = true;
    --gOpen;
  });
  dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->open();
}

void SetDialogResponderForTesting(DialogResponder responder) { gResponder = std::move(responder); }

int OpenDialogCount() { return gOpen; }

}  // namespace UI
