// How an alert gets its size. QMessageBox sizes itself whenever it is shown
// or its texts change: it measures its layout with the message on its lines
// and, when that is wider than half the screen (at most 500 px), wraps the
// message there; the explanation always wraps, and the box is at least as
// wide as that label's own measure of its text. A label's minimum width of
// our own replaces the label's measure in all of this, so it is set only
// where the box would otherwise break a path at its slashes: on a label
// whose widest path (or line of prose holding one) is wider than the column
// the box would give it. Such a minimum widens the box, up to 800 px within
// the screen's limit, and makes it wrap its prose at that width.
//
// The widths involved (the column beside the icon, the room a line may
// take) depend on the screen, the box's layout and the labels' fonts, which
// are final only when the box is shown: the texts are fitted when they are
// set and again, from the texts as given, just before the box lays itself
// out for showing, and after a change of font or style.
#include "ui/MessageDialogs.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include "core/Tr.h"
#include "ui/AsyncDialog.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"

namespace UITools {

namespace {
constexpr const char* kCode = "zvCode";

QLabel* boxLabel(QMessageBox* box, const char* name) { return box->findChild<QLabel*>(QLatin1String(name)); }

// How much wider the box is than the column of its texts: its margins, its
// icon, the indent beside the texts and the spacing between them, measured
// on the box's own layout by holding a label far wider than anything else.
int besideTexts(QMessageBox* box, QLabel* label) {
  QLayout* layout = box->layout();
  if (!layout || !label) return 0;
  constexpr int kProbe = 20000;
  const int held = label->minimumWidth();
  label->setMinimumWidth(kProbe);
  layout->invalidate();
  const int total = layout->totalMinimumSize().width();
  label->setMinimumWidth(held);
  layout->invalidate();
  return std::max(0, total - kProbe);
}

// The widths a message box lays its texts out by: it keeps a text that fits
// half the screen (at most 500 px) on its lines and wraps a longer one
// there; it never grows past its hard limit (the screen up to 1,024 px,
// else the screen less 480 px, at most 1,000 px), where it would break
// lines anywhere. A path or any other run that must not wrap may widen the
// box up to 800 px within that limit.
struct TextRoom {
  int soft = 0;    // the text column when the box wraps its prose
  int widest = 0;  // the widest a line of the texts may be
};

TextRoom textRoom(QMessageBox* box, QLabel* label) {
  QScreen* screen = box->screen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  const int softLimit = std::min(screenWidth / 2, 500);
  const int hardLimit = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
  const int beside = besideTexts(box, label);
  const QMargins m = label ? label->contentsMargins() : QMargins();
  const int labelMargins = m.left() + m.right() + 2 * (label ? label->margin() : 0);
  TextRoom room;
  room.soft = std::max(softLimit - beside - labelMargins, 50);
  room.widest = std::max(std::max(softLimit, std::min(800, hardLimit - 40)) - beside - labelMargins, 100);
  return room;
}

bool hasSlashIn(const QString& word) { return word.contains(QLatin1Char('/')); }

// A line that is a path: "/", "~/" or "…/" at its start.
bool isPathText(const QString& line) {
  return line.startsWith(QLatin1Char('/')) || line.startsWith(QLatin1String("~/")) ||
         line.startsWith(QString(QChar(0x2026)) + QLatin1Char('/'));
}

// The widest run of `text` that must stay on one line: a path line (blanks
// and all), a line of printed text (its part on a next line would lose the
// mark that sets it apart), a line of prose with a path or an address in it
// (a word with a slash) where the whole line fits `limit`, else that word (a
// label may wrap a line between its words, but must not break a path at its
// slashes), measured as the label lays its text out, in fractions of a
// pixel. Other words are the label's own measure.
qreal widestRun(const QString& text, const QFont& font, qreal limit) {
  const QFontMetricsF exact(font);
  qreal widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const qreal width = exact.horizontalAdvance(line);
    if (isPathText(line) || IsPrintedLine(line) || (hasSlashIn(line) && width <= limit)) {
      widest = std::max(widest, width);
      continue;
    }
    for (const QString& word : line.split(QLatin1Char(' ')))
      if (hasSlashIn(word)) widest = std::max(widest, exact.horizontalAdvance(word));
  }
  return widest;
}

// The width of the widest line of `text`.
qreal widestLine(const QString& text, const QFont& font) {
  const QFontMetricsF exact(font);
  qreal widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, exact.horizontalAdvance(line));
  return widest;
}

// The width a wrapping label like `label` claims in the box for `text` by
// its own measure (the larger of its size hints), taken from a label made
// for the purpose: the label's own hints are kept from before and grow with
// any minimum it was held to.
int ownWidth(const QFont& font, const QString& text, const QLabel* like) {
  QLabel probe;
  probe.setFont(font);
  probe.setTextFormat(Qt::PlainText);
  probe.setWordWrap(true);
  probe.setTextInteractionFlags(like->textInteractionFlags());
  probe.setContentsMargins(like->contentsMargins());
  probe.setMargin(like->margin());
  probe.setIndent(like->indent());
  probe.setText(text);
  return std::max(probe.sizeHint().width(), probe.minimumSizeHint().width());
}

constexpr const char* kMessage = "zvPlainMessage";
constexpr const char* kExplanation = "zvPlainExplanation";
constexpr const char* kShownMessage = "zvShownMessage";
constexpr const char* kShownExplanation = "zvShownExplanation";
constexpr const char* kFitter = "zvTextFitter";

// `text` with a line break before each word with a slash in it (a path, an
// address) that would not fit the rest of its line in a label `column`
// pixels wide (a line wider than the widest a line may be): the label would
// otherwise break the word at a slash or a hyphen, wherever the line ran
// out, where on a line of its own it fits. The word after it stays on its
// line where it fits there (a path may hold blanks: a break after its first
// word would cut it in two), and starts the next line where it does not. Lines are followed as the label wraps them, between words.
QString breakBeforeRuns(const QString& text, const QFont& font, qreal column) {
  const QFontMetricsF exact(font);
  const qreal space = exact.horizontalAdvance(QLatin1Char(' '));
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if (isPathText(line) || !hasSlashIn(line) || exact.horizontalAdvance(line) <= column) continue;
    const QStringList words = line.split(QLatin1Char(' '));
    QString out = words.front();
    qreal used = exact.horizontalAdvance(words.front());
    bool afterRun = false;  // the line so far starts with a run put on a line of its own
    for (qsizetype i = 1; i < words.size(); ++i) {
      const QString& word = words[i];
      const qreal width = exact.horizontalAdvance(word);
      const bool fits = used + space + width <= column;
      const bool newLine = !fits && (afterRun || hasSlashIn(word));
      out += newLine ? QLatin1Char('\n') : QLatin1Char(' ');
      out += word;
      if (fits) {
        used += space + width;
        afterRun = false;
      } else {  // a line starts with the word, here or where the label wraps
        used = width;
        afterRun = newLine && hasSlashIn(word);
      }
    }
    line = out;
  }
  return lines.join(QLatin1Char('\n'));
}

// The text given to SetPlainTexts for a label of `box`, or one set on the
// box since (the label no longer shows what was fitted last).
QString givenText(QMessageBox* box, const char* given, const char* shown, const QString& current) {
  const QString text = current != box->property(shown).toString() ? current : box->property(given).toString();
  box->setProperty(given, text);
  return text;
}

// Shows `text` in the label, remembering it as what was fitted last.
void showText(QMessageBox* box, const char* shown, const QString& current, const QString& text,
              void (QMessageBox::*set)(const QString&)) {
  if (text != current) (box->*set)(text);
  box->setProperty(shown, text);
}

// The minimum that holds `label` as wide as a run of `run` pixels, up to
// the widest a line may be.
int heldFor(QLabel* label, qreal run, const TextRoom& room) {
  const QMargins m = label->contentsMargins();
  return std::min(int(std::ceil(run)) + 1, room.widest + 2) + m.left() + m.right() + 2 * label->margin();
}

// Fits the texts of `box` to it as it stands: its screen, its layout, its
// labels' fonts (see SetPlainTexts). Each line is cut to the widest a line
// may be (ElidedText).
void fitTexts(QMessageBox* box) {
  // How wide the column of the texts is at least, as the message decides.
  qreal messageColumn = 0;
  // The message: the box keeps it on its lines where it fits half the
  // screen and wraps it there otherwise, measuring the label by its text;
  // a minimum of our own would replace that measure, so the label gets one
  // only where a run of it that must not wrap (a path, a word with slashes)
  // is wider than the column the box wraps at. That minimum makes the box
  // wrap the message at the run's width.
  if (QLabel* message = boxLabel(box, "qt_msgbox_label")) {
    const TextRoom room = textRoom(box, message);
    const QString current = box->text();
    QString text =
        ElidedText(givenText(box, kMessage, kShownMessage, current), message->fontMetrics(), room.widest - 1);
    const qreal run = widestRun(text, message->font(), room.widest - 1);
    const qreal column = std::max<qreal>(room.soft, run);
    text = breakBeforeRuns(text, message->font(), column);
    showText(box, kShownMessage, current, text, &QMessageBox::setText);
    message->setMinimumWidth(run > room.soft ? heldFor(message, run, room) : 0);
    messageColumn = std::min(column, widestLine(text, message->font()));
  }
  // The explanation always wraps, and the box is at least as wide as the
  // label's own measure of it and as the message; the label is held wider
  // only where a run of it that must not wrap is wider than that measure.
  QLabel* explanation = boxLabel(box, "qt_msgbox_informativelabel");
  if (explanation && !box->informativeText().isEmpty()) {
    const TextRoom room = textRoom(box, explanation);
    const QString current = box->informativeText();
    QString text = ElidedText(givenText(box, kExplanation, kShownExplanation, current), explanation->fontMetrics(),
                              room.widest - 1);
    const qreal run = widestRun(text, explanation->font(), room.widest - 1);
    const int own = ownWidth(explanation->font(), text, explanation);
    const QMargins m = explanation->contentsMargins();
    text =
        breakBeforeRuns(text, explanation->font(), std::max({run, qreal(own - m.left() - m.right()), messageColumn}));
    showText(box, kShownExplanation, current, text, &QMessageBox::setInformativeText);
    const int held = heldFor(explanation, run, room);
    explanation->setMinimumWidth(held > own ? held : 0);
  }
}

// Fits the texts again when the box is shown (its screen and layout are
// final then) and when its font or style changes; it runs before the box
// lays itself out for the event.
class TextFitter : public QObject {
 public:
  explicit TextFitter(QMessageBox* box) : QObject(box) { setObjectName(QLatin1String(kFitter)); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::FontChange:
      case QEvent::StyleChange:
        if (auto* box = qobject_cast<QMessageBox*>(watched)) fitTexts(box);
        break;
      default: break;
    }
    return false;
  }
};
}  // namespace

QMessageBox* MakeAlert(QWidget* window, QMessageBox::Icon icon, const QString& title, const QList<AlertButton>& buttons,
                       const QString& message, const QString& explanation) {
  auto* box = new QMessageBox(window);
  box->setIcon(icon);
  if (!title.isEmpty()) box->setWindowTitle(title);
  QPushButton* defaultButton = nullptr;
  QPushButton* escapeButton = nullptr;
  for (const AlertButton& b : buttons) {
    QPushButton* button = nullptr;
    if (b.standard != QMessageBox::NoButton) {
      button = box->addButton(b.standard);
      if (button && !b.caption.isEmpty()) button->setText(b.caption);
    } else {
      button = box->addButton(b.caption, b.role);
    }
    if (!button) continue;
    if (b.code >= 0) button->setProperty(kCode, b.code);
    if ((b.kind & AlertButton::Default) && !defaultButton) defaultButton = button;
    if ((b.kind & AlertButton::Escape) && !escapeButton) escapeButton = button;
  }
  // The box would otherwise leave both to the desktop's button layout: the
  // first button of that order could take the focus and so answer Return.
  Q_ASSERT(defaultButton);
  if (!defaultButton && !box->buttons().isEmpty()) defaultButton = qobject_cast<QPushButton*>(box->buttons().front());
  if (defaultButton) box->setDefaultButton(defaultButton);
  if (escapeButton) box->setEscapeButton(escapeButton);
  SetPlainTexts(box, message, explanation);
  return box;
}

QMessageBox* MakeMessageDialog(QWidget* window, const QString& icon, const QString& actionCaption,
                               const QString& cancelCaption, const QString& alternateCaption, const QString& message,
                               const QString& explanation) {
  QMessageBox::Icon shown = QMessageBox::NoIcon;
  if (icon == QLatin1String("ask"))
    shown = QMessageBox::Question;
  else if (icon == QLatin1String("note"))
    shown = QMessageBox::Information;
  else if (icon == QLatin1String("stop"))
    shown = QMessageBox::Critical;

  QList<AlertButton> buttons;
  AlertButton action;
  if (actionCaption.size() > 1) {
    action.caption = actionCaption;
    action.role = QMessageBox::AcceptRole;
  } else {
    action.standard = QMessageBox::Ok;
  }
  action.kind = AlertButton::Default;
  action.code = 1;
  buttons << action;
  if (!cancelCaption.isEmpty()) {
    AlertButton cancel;
    cancel.caption = cancelCaption.size() > 1 ? cancelCaption : Tr::Cancel();
    cancel.role = QMessageBox::RejectRole;
    cancel.kind = AlertButton::Escape;
    cancel.code = 2;
    buttons << cancel;
  }
  if (!alternateCaption.isEmpty()) {
    AlertButton alternate;
    alternate.caption = alternateCaption;
    alternate.role = QMessageBox::ActionRole;
    alternate.code = 3;
    buttons << alternate;
  }
  return MakeAlert(window, shown, QString(), buttons, message, explanation);
}

void SetPlainTexts(QMessageBox* box, const QString& message, const QString& explanation) {
  // File names, feed versions and server texts reach these texts: they are
  // shown as written, never read as mark-up (which could hide parts of a name
  // or show a link to any address). The box's own setting leaves the
  // explanation's label out, so every label of the box is told.
  box->setTextFormat(Qt::PlainText);
  box->setText(message);
  box->setInformativeText(explanation);
  box->setProperty(kMessage, message);
  box->setProperty(kShownMessage, message);
  box->setProperty(kExplanation, explanation);
  box->setProperty(kShownExplanation, explanation);
  // Each line fitted to the box by its font, a path losing its folders
  // before its last name (ElidedText), so that no line runs past the box;
  // again when it is shown, on the screen and with the layout it has then.
  if (!box->findChild<QObject*>(QLatin1String(kFitter), Qt::FindDirectChildrenOnly))
    box->installEventFilter(new TextFitter(box));
  fitTexts(box);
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
