#include "ui/MessageDialogs.h"

#include <cmath>

#include <QApplication>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "core/Tr.h"
#include "ui/AsyncDialog.h"
#include "ui/PlainText.h"

namespace UITools {

namespace {
constexpr const char* kCode = "zvCode";

// The widest a line of the box's texts may be. A message box wraps its
// prose at half the screen (at most 500 px), but a path or any other run
// without blanks has no place to wrap well: the box may grow for it up to
// 800 px (never past Qt's own limit, where it would break lines anywhere),
// less its margins, its icon and the indent beside its texts. A longer line
// is fitted to that width before it is set.
int textWidth(QMessageBox* box) {
  QScreen* screen = box->screen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  const int softLimit = std::min(screenWidth / 2, 500);
  const int hardLimit = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
  int width = std::max(softLimit, std::min(800, hardLimit - 40));
  if (QLayout* layout = box->layout()) {
    const QMargins m = layout->contentsMargins();
    width -= m.left() + m.right();
    int spacing = layout->spacing();
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) spacing = grid->horizontalSpacing();
    width -= 2 * std::max(spacing, 0);
  }
  const QPixmap icon = box->iconPixmap();
  const int iconWidth = icon.isNull() ? 0 : int(icon.width() / icon.devicePixelRatio());
  // Qt's indent beside the texts: 7 px after an icon, 15 without one.
  width -= iconWidth + (iconWidth ? 7 : 15);
  return std::max(width, 100);
}

QLabel* boxLabel(QMessageBox* box, const char* name) { return box->findChild<QLabel*>(QLatin1String(name)); }
}  // namespace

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
  // Each line fitted to the box by its font, a path losing its folders
  // before its last name (ElidedText), so that no line runs past the box.
  // The box sizes itself by its message and its buttons; held to its widest
  // run, a label never wraps a path at its slashes, one entry over two lines.
  const int width = textWidth(box);
  auto fit = [box, width](const char* name, const QString& text, void (QMessageBox::*set)(const QString&)) {
    QLabel* label = boxLabel(box, name);
    if (!label) return;
    const QFontMetrics fm = label->fontMetrics();
    const QString fitted = ElidedText(text, fm, width - 1);
    if (fitted != text) (box->*set)(fitted);
    // The label is held as wide as its widest path (a line starting with
    // "/" or "~/", blanks and all) or word of prose (which wraps between its
    // words), measured as the label lays its text out, in fractions of a
    // pixel: a width rounded down by one would wrap the line it was taken
    // from.
    const QFontMetricsF exact(label->font());
    qreal widest = 0;
    for (const QString& line : fitted.split(QLatin1Char('\n'))) {
      if (line.startsWith(QLatin1Char('/')) || line.startsWith(QLatin1String("~/"))) {
        widest = std::max(widest, exact.horizontalAdvance(line));
        continue;
      }
      for (const QString& word : line.split(QLatin1Char(' '))) widest = std::max(widest, exact.horizontalAdvance(word));
    }
    label->setMinimumWidth(std::min(int(std::ceil(widest)) + 1, width + 2));
  };
  fit("qt_msgbox_label", message, &QMessageBox::setText);
  fit("qt_msgbox_informativelabel", explanation, &QMessageBox::setInformativeText);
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
