#include "ui/PlainText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QTextDocument>
#include <QToolTip>

#include "core/Tr.h"

namespace UITools {

void MakePlain(QLabel* label) {
  if (!label) return;
  label->setTextFormat(Qt::PlainText);
  label->setOpenExternalLinks(false);
  label->setTextInteractionFlags(label->textInteractionFlags() &
                                 ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
}

void SetPlainText(QLabel* label, const QString& text) {
  if (!label) return;
  MakePlain(label);
  label->setText(text);
}

QString PlainToolTip(const QString& text) {
  // The tool tip label reads a text as mark-up when Qt::mightBeRichText
  // says so; only then is the text escaped, and its line breaks and runs of
  // blanks kept by the pre-formatted style.
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void ShowPlainToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& rect) {
  QToolTip::showText(globalPos, PlainToolTip(text), widget, rect);
}

QString ListedNames(const QStringList& names, const QString& separator, int shown) {
  return ListedNames(names, separator, shown, names.size());
}

namespace {

const QChar kEllipsis(0x2026);

// Where the last name of a path begins (its slash), -1 for a text without
// one; a slash at the very end belongs to the last name.
qsizetype lastNameSlash(const QString& path) {
  if (path.size() < 2) return -1;
  return path.lastIndexOf(QLatin1Char('/'), path.size() - 2);
}

// `text` with `head` characters of its start and `tail` of its end around
// "…", never splitting a surrogate pair.
QString keepEnds(const QString& text, qsizetype head, qsizetype tail) {
  QString left = text.left(head), right = text.right(tail);
  if (!left.isEmpty() && left.back().isHighSurrogate()) left.chop(1);
  if (!right.isEmpty() && right.front().isLowSurrogate()) right.remove(0, 1);
  return left + kEllipsis + right;
}

// The names of several entries often differ only in their last part, so a
// cut path keeps its last name whole where it fits, with the start of its
// folders (at least this many characters), and cuts the folders between.
constexpr qsizetype kMinHeadChars = 20;

QString cutName(const QString& name) {
  if (name.size() <= kListedNameChars) return name;
  qsizetype tail = kListedNameChars / 2;
  const qsizetype slash = lastNameSlash(name);
  if (slash >= 0 && name.size() - slash <= kListedNameChars - kMinHeadChars) tail = std::max(tail, name.size() - slash);
  return keepEnds(name, kListedNameChars - tail, tail);
}

// `text` with its middle replaced by "…" so that it fits `width`, as much of
// its two ends kept as fit. (QFontMetrics::elidedText gives up on some
// texts that fit once cut: it then returns the ellipsis alone.)
QString middleCut(const QString& text, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  qsizetype lo = 0, hi = text.size() - 1;  // characters kept: lo fits
  while (lo < hi) {
    const qsizetype mid = (lo + hi + 1) / 2;
    if (fm.horizontalAdvance(keepEnds(text, (mid + 1) / 2, mid / 2)) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return keepEnds(text, (lo + 1) / 2, lo / 2);
}

// A path (or any word) made to fit `width`: its last name whole with the
// folders cut in their middle, else "…/" and the last name cut in its
// middle; a word without a slash is cut in its middle.
QString elidePath(const QString& path, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(path) <= width) return path;
  const qsizetype slash = lastNameSlash(path);
  if (slash > 0) {
    const QString last = path.mid(slash);
    const int lastWidth = fm.horizontalAdvance(last);
    // Room for a few characters of the folders besides the last name.
    if (lastWidth + fm.horizontalAdvance(QStringLiteral("/ab") + kEllipsis) <= width) {
      const QString folders = middleCut(path.left(slash), fm, width - lastWidth);
      const QString out = folders + last;
      if (fm.horizontalAdvance(out) <= width) return out;
    }
    const QString lead = kEllipsis + QStringLiteral("/");
    const QString out = lead + middleCut(path.mid(slash + 1), fm, width - fm.horizontalAdvance(lead));
    if (fm.horizontalAdvance(out) <= width) return out;
  }
  return middleCut(path, fm, width);
}

bool isPathLine(const QString& line) {
  return line.startsWith(QLatin1Char('/')) || line.startsWith(QLatin1String("~/"));
}

}  // namespace

QString ElidedLine(const QString& line, const QFontMetrics& fm, int width) {
  if (width <= 0 || fm.horizontalAdvance(line) <= width) return line;
  if (isPathLine(line)) return elidePath(line, fm, width);
  // Prose wraps between its words: only a word wider than the line is cut.
  QStringList words = line.split(QLatin1Char(' '));
  for (QString& word : words)
    if (fm.horizontalAdvance(word) > width) word = elidePath(word, fm, width);
  return words.join(QLatin1Char(' '));
}

QString ElidedText(const QString& text, const QFontMetrics& fm, int width) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) line = ElidedLine(line, fm, width);
  return lines.join(QLatin1Char('\n'));
}

QString ListedNames(const QStringList& names, const QString& separator, int shown, qsizetype total) {
  shown = std::max(0, shown);
  total = std::max(total, names.size());
  QStringList listed;
  for (qsizetype i = 0; i < names.size() && i < shown; ++i) listed << cutName(names[i]);
  const qsizetype listedCount = std::min(names.size(), qsizetype(shown));
  if (total > listedCount)
    listed << Tr::And_0_more().replace(QLatin1String("^0"), QLocale().toString(qlonglong(total - listedCount)));
  return listed.join(separator);
}

}  // namespace UITools
