#include "ui/MessageDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "core/Tr.h"
#include "ui/AsyncDialog.h"
#include "ui/PlainText.h"

namespace UITools {

namespace {
constexpr const char* kCode = "zvCode";
}

QMessageBox* MakeMessageDialog(QWidget* window, const QString& icon, const QString& actionCaption,
                               const QString& cancelCaption, const QString& alternateCaption, const QString& message,
                               const QString& explanation) {
  auto* box = new QMessageBox(window);
  if (icon == QLatin1String("ask"))
    box->setIcon(QMessageBox::Question);
  else if (icon == QLatin1String("note"))
    box->setIcon(QMessageBox::Information);
  else if (icon == QLatin1String("stop"))
    box->setIcon(QMessageBox::Critical);

  QPushButton* action = actionCaption.size() > 1 ? box->addButton(actionCaption, QMessageBox::AcceptRole)
                                                 : box->addButton(QMessageBox::Ok);
  action->setProperty(kCode, 1);
  box->setDefaultButton(action);

  if (!cancelCaption.isEmpty()) {
    QPushButton* cancel =
        box->addButton(cancelCaption.size() > 1 ? cancelCaption : Tr::Cancel(), QMessageBox::RejectRole);
    cancel->setProperty(kCode, 2);
    box->setEscapeButton(cancel);
  }
  if (!alternateCaption.isEmpty()) {
    QPushButton* alternate = box->addButton(alternateCaption, QMessageBox::ActionRole);
    alternate->setProperty(kCode, 3);
  }
  SetPlainTexts(box, message, explanation);
  return box;
}

void SetPlainTexts(QMessageBox* box, const QString& message, const QString& explanation) {
  // File names, feed versions and server texts reach these texts: they are
  // shown as written, never read as mark-up (which could hide parts of a name
  // or show a link to any address). The box's own setting leaves the
  // explanation's label out, so every label of the box is told.
  box->setTextFormat(Qt::PlainText);
  box->setText(message);
  box->setInformativeText(explanation);
  // Selectable, so that a name or an address in them can be copied.
  for (QLabel* label : box->findChildren<QLabel*>()) {
    MakePlain(label);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
}

int MessageDialogCode(QMessageBox* box, int result) {
  if (box) {
    if (QAbstractButton* clicked = box->clickedButton()) {
      bool ok = false;
      const int code = clicked->property(kCode).toInt(&ok);
      return ok ? code : 0;
    }
  }
  return result >= 0 && result <= 3 ? result : 0;
}

void ShowMessageDialog(QWidget* window, const QString& icon, const QString& actionCaption, const QString& cancelCaption,
                       const QString& alternateCaption, const QString& message, const QString& explanation,
                       QObject* context, std::function<void(int code)> done) {
  if (window && !window->isVisible()) window->show();
  QMessageBox* box =
      MakeMessageDialog(window, icon, actionCaption, cancelCaption, alternateCaption, message, explanation);
  QPointer<QMessageBox> guard(box);
  UI::Show(box, context ? context : window, [guard, done = std::move(done)](int result) {
    const int code = MessageDialogCode(guard.data(), result);
    if (done) done(code);
  });
}

void ShowMsg(QWidget* window, const QString& message, const QString& explanation, QObject* context,
             std::function<void()> done) {
  ShowMessageDialog(window, QStringLiteral("note"), QStringLiteral("*"), QString(), QString(), message, explanation,
                    context, [done = std::move(done)](int) {
                      if (done) done();
                    });
}

void BringSelfToFront() {
  QWidget* front = QApplication::activeWindow();
  if (!front) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !w->isMinimized()) {
        front = w;
        break;
      }
  }
  if (!front) return;
  front->raise();
  front->activateWindow();
}

}  // namespace UITools
