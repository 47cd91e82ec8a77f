#include "ui/PlainText.h"

#include <algorithm>
#include <utility>

#include <QFontMetrics>
#include <QHash>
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

// Widths by a font, or in characters where there is none (a listed name's
// bound is a number of characters).
struct Widths {
  const QFontMetrics* fm = nullptr;
  int operator()(const QString& s) const { return fm ? fm->horizontalAdvance(s) : int(s.size()); }
};

// `text` with its middle replaced by "…" so that it fits `width`, as much of
// its two ends kept as fit. (QFontMetrics::elidedText gives up on some
// texts that fit once cut: it then returns the ellipsis alone.)
QString middleCut(const QString& text, Widths w, int width) {
  if (w(text) <= width) return text;
  qsizetype lo = 0, hi = text.size() - 1;  // characters kept: lo fits
  while (lo < hi) {
    const qsizetype mid = (lo + hi + 1) / 2;
    if (w(keepEnds(text, (mid + 1) / 2, mid / 2)) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return keepEnds(text, (lo + 1) / 2, lo / 2);
}

// A path (or any word) made to fit `width`: its last name whole with the
// folders cut in their middle, else "…/" and the last name cut in its
// middle; a word without a slash is cut in its middle.
QString elidePath(const QString& path, Widths w, int width) {
  if (w(path) <= width) return path;
  const qsizetype slash = lastNameSlash(path);
  if (slash > 0) {
    const QString last = path.mid(slash);
    const int lastWidth = w(last);
    // Room for a few characters of the folders besides the last name.
    if (lastWidth + w(QStringLiteral("/ab") + kEllipsis) <= width) {
      const QString folders = middleCut(path.left(slash), w, width - lastWidth);
      const QString out = folders + last;
      if (w(out) <= width) return out;
    }
    const QString lead = kEllipsis + QStringLiteral("/");
    const QString out = lead + middleCut(path.mid(slash + 1), w, width - w(lead));
    if (w(out) <= width) return out;
  }
  return middleCut(path, w, width);
}

bool isPathLine(const QString& line) {
  return line.startsWith(QLatin1Char('/')) || line.startsWith(QLatin1String("~/"));
}

// `part` of a cut text in `room`: whole when it fits, else its middle cut.
QString fitPart(const QString& part, Widths w, int room) {
  if (part.isEmpty() || w(part) <= room) return part;
  return middleCut(part, w, room);
}

// The start of a cut text before the part that is kept whole, in `room`:
// whole when it fits; else, for a path, "…" and the start of the name the
// part lies in (the folders go first), its middle cut; else its middle cut;
// at least "…". Empty when not even that fits.
QString fitHead(const QString& head, Widths w, int room) {
  if (w(head) <= room) return head;
  const QString dots(kEllipsis);
  const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
  if (slash > 0 && room > w(dots)) {
    const QString out = dots + middleCut(head.mid(slash), w, room - w(dots));
    if (w(out) <= room && out.size() > 2) return out;
  }
  const QString out = middleCut(head, w, room);
  if (w(out) <= room) return out;
  return w(dots) <= room ? dots : QString();
}

// The rest of a cut text after the part kept whole: whole when it fits,
// else its middle cut (its end, a name's extension, stays), at least "…".
QString fitTail(const QString& tail, Widths w, int room) {
  if (w(tail) <= room) return tail;
  const QString out = middleCut(tail, w, room);
  if (w(out) <= room) return out;
  const QString dots(kEllipsis);
  return w(dots) <= room ? dots : QString();
}

// `text` in `width` with [a, b) kept whole and what lies before and after it
// cut in its middle, each side getting half the room (a side that needs less
// leaves the rest to the other). Empty when the part leaves no room for that.
QString aroundPart(const QString& text, qsizetype a, qsizetype b, Widths w, int width) {
  const QString head = text.left(a), part = text.mid(a, b - a), tail = text.mid(b);
  const int room = width - w(part);
  if (room < 0) return QString();
  int headRoom = room / 2, tailRoom = room - headRoom;
  const int headWidth = w(head), tailWidth = w(tail);
  if (headWidth < headRoom) {
    tailRoom += headRoom - headWidth;
    headRoom = headWidth;
  } else if (tailWidth < tailRoom) {
    headRoom += tailRoom - tailWidth;
    tailRoom = tailWidth;
  }
  const QString before = fitHead(head, w, headRoom), after = fitTail(tail, w, tailRoom);
  if ((!head.isEmpty() && before.isEmpty()) || (!tail.isEmpty() && after.isEmpty())) return QString();
  const QString out = before + part + after;
  return w(out) <= width ? out : QString();
}

// [a, b) widened to the words (between blanks) it lies in, within
// [low, high), and by `more` words before it where there are some.
std::pair<qsizetype, qsizetype> wordsAround(const QString& text, qsizetype a, qsizetype b, qsizetype low,
                                            qsizetype high, int more) {
  const QChar blank(QLatin1Char(' '));
  while (a > low && text[a - 1] != blank) --a;
  while (b < high && text[b] != blank) ++b;
  for (int i = 0; i < more && a > low; ++i) {
    --a;  // the blank before
    while (a > low && text[a - 1] == blank) --a;
    while (a > low && text[a - 1] != blank) --a;
  }
  return {a, b};
}

// `text` fitted to `width` around [from, to), where it differs from entries
// that would otherwise come out alike: that part whole, widened to the names
// between slashes it lies in, with the last name after it; what it shares
// with them before and after that part loses its middle first, each side
// getting half the room (a side that needs less leaves the rest to the
// other). Where that name is wider than the line (a long last name), the
// part is the words it lies in, with the word before it, and what lies
// before and after them is cut instead: the start of the name and its end
// stay where they fit. Without room for that, the part itself is kept, its
// middle cut at last.
QString keepDifference(const QString& text, qsizetype from, qsizetype to, Widths w, int width) {
  if (w(text) <= width) return text;
  qsizetype a = std::clamp<qsizetype>(from, 0, text.size()), b = std::clamp<qsizetype>(to, a, text.size());
  if (a > 0 && a < text.size() && text[a].isLowSurrogate()) --a;
  if (b > 0 && b < text.size() && text[b].isLowSurrogate()) ++b;
  const qsizetype spanFrom = a, spanTo = b;
  qsizetype nameFrom = 0, nameTo = text.size();  // the name between slashes the part lies in
  if (text.contains(QLatin1Char('/'))) {
    const qsizetype before = a > 0 ? text.lastIndexOf(QLatin1Char('/'), a - 1) : -1;
    a = before >= 0 ? before : 0;
    const qsizetype after = text.indexOf(QLatin1Char('/'), std::max(b, a + 1));
    b = after >= 0 ? after : text.size();
    nameFrom = before >= 0 ? before + 1 : 0;
    nameTo = b;
  }
  const qsizetype slash = lastNameSlash(text);
  const bool lastApart = slash >= 0 && slash >= b;
  const QString last = lastApart ? text.mid(slash) : QString();
  const qsizetype lastAt = lastApart ? slash : text.size();
  const QString head = text.left(a), part = text.mid(a, b - a), between = text.mid(b, lastAt - b);
  const int room = width - w(part) - w(last);
  if (room >= 0) {
    int headRoom = room / 2, betweenRoom = room - headRoom;
    const int headWidth = w(head), betweenWidth = w(between);
    if (headWidth < headRoom) {
      betweenRoom += headRoom - headWidth;
      headRoom = headWidth;
    } else if (betweenWidth < betweenRoom) {
      headRoom += betweenRoom - betweenWidth;
      betweenRoom = betweenWidth;
    }
    const QString out = fitPart(head, w, headRoom) + part + fitPart(between, w, betweenRoom) + last;
    if (w(out) <= width) return out;
  }
  // The name is too wide for the line: the words where the entries differ,
  // with the word before them, else without it, else the differing
  // characters alone.
  for (int more : {1, 0}) {
    const auto [wa, wb] = wordsAround(text, spanFrom, spanTo, nameFrom, nameTo, more);
    const QString out = aroundPart(text, wa, wb, w, width);
    if (!out.isEmpty()) return out;
  }
  const QString out = aroundPart(text, spanFrom, spanTo, w, width);
  if (!out.isEmpty()) return out;
  const QString dots(kEllipsis);
  const QString kept = dots + middleCut(text.mid(spanFrom, spanTo - spanFrom), w, width - 2 * w(dots)) + dots;
  if (w(kept) <= width) return kept;
  return middleCut(text, w, width);
}

// How many characters `x` and `y` share at their start, and at their end.
qsizetype sharedStart(const QString& x, const QString& y) {
  qsizetype n = 0;
  while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
  return n;
}
qsizetype sharedEnd(const QString& x, const QString& y) {
  qsizetype n = 0;
  while (n < x.size() && n < y.size() && x[x.size() - 1 - n] == y[y.size() - 1 - n]) ++n;
  return n;
}

// Entries that were cut alike although they differ (paths that differ only
// in a folder the cut took out) are cut again around where they differ, so
// that each line still tells its entry apart. A few rounds: a group told
// apart by one round may still hold entries that came out alike.
void keepDifferences(const QStringList& originals, QStringList& out, Widths w, int width,
                     bool (*eligible)(const QString&)) {
  for (int round = 0; round < 3; ++round) {
    QHash<QString, QList<qsizetype>> alike;
    for (qsizetype i = 0; i < out.size(); ++i)
      if (out[i] != originals[i] && eligible(originals[i])) alike[out[i]].append(i);
    bool changed = false;
    for (auto it = alike.cbegin(); it != alike.cend(); ++it) {
      const QList<qsizetype>& group = it.value();
      if (group.size() < 2) continue;
      const QString& first = originals[group.front()];
      qsizetype start = first.size(), end = first.size();
      bool differ = false;
      for (qsizetype i : group) {
        const QString& o = originals[i];
        differ = differ || o != first;
        start = std::min(start, sharedStart(first, o));
        end = std::min(end, sharedEnd(first, o));
      }
      if (!differ) continue;
      for (qsizetype i : group) end = std::min(end, originals[i].size() - start);
      for (qsizetype i : group) {
        const QString& o = originals[i];
        const QString again = keepDifference(o, start, o.size() - end, w, width);
        if (again != out[i]) {
          out[i] = again;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
}

// Lines that are one entry each (a path, or a name without blanks); prose
// lines are not told apart this way.
bool isEntryLine(const QString& line) { return isPathLine(line) || !line.contains(QLatin1Char(' ')); }
bool anyName(const QString&) { return true; }

}  // namespace

QString ElidedLine(const QString& line, const QFontMetrics& fm, int width) {
  const Widths w{&fm};
  if (width <= 0 || w(line) <= width) return line;
  if (isPathLine(line)) return elidePath(line, w, width);
  // Prose wraps between its words: only a word wider than the line is cut.
  QStringList words = line.split(QLatin1Char(' '));
  for (QString& word : words)
    if (w(word) > width) word = elidePath(word, w, width);
  return words.join(QLatin1Char(' '));
}

QString ElidedText(const QString& text, const QFontMetrics& fm, int width) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  QStringList out;
  out.reserve(lines.size());
  for (const QString& line : lines) out << ElidedLine(line, fm, width);
  if (width > 0) keepDifferences(lines, out, Widths{&fm}, width, isEntryLine);
  return out.join(QLatin1Char('\n'));
}

QString ListedNames(const QStringList& names, const QString& separator, int shown, qsizetype total) {
  shown = std::max(0, shown);
  total = std::max(total, names.size());
  const qsizetype listedCount = std::min(names.size(), qsizetype(shown));
  const QStringList given = names.mid(0, listedCount);
  QStringList listed;
  for (const QString& name : given) listed << cutName(name);
  keepDifferences(given, listed, Widths{}, int(kListedNameChars) + 1, anyName);
  if (total > listedCount)
    listed << Tr::And_0_more().replace(QLatin1String("^0"), QLocale().toString(qlonglong(total - listedCount)));
  return listed.join(separator);
}

}  // namespace UITools
