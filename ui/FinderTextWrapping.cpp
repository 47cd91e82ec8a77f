#include "ui/FinderTextWrapping.h"

#include <QFontMetricsF>
#include <QList>
#include <QTextBoundaryFinder>
#include <cmath>

namespace FinderTextWrapping {

namespace {

using Clusters = std::vector<QString>;

Clusters split(const QString& text) {
  Clusters out;
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
  int start = 0;
  while (f.toNextBoundary() != -1) {
    const int end = f.position();
    if (end > start) out.push_back(text.mid(start, end - start));
    start = end;
  }
  return out;
}

QString join(Clusters::const_iterator a, Clusters::const_iterator b) {
  QString s;
  for (; a != b; ++a) s += *a;
  return s;
}

bool isSpace(const QString& cluster) { return !cluster.isEmpty() && cluster.trimmed().isEmpty(); }

void trim(Clusters& c) {
  while (!c.empty() && isSpace(c.back())) c.pop_back();
  size_t i = 0;
  while (i < c.size() && isSpace(c[i])) ++i;
  c.erase(c.begin(), c.begin() + long(i));
}

bool isBreak(const QString& cluster) {
  const char32_t cp = cluster.isEmpty() ? 0 : cluster.toUcs4().value(0);
  return !(QChar::isLetter(cp) || QChar::isMark(cp) || QChar::isNumber(cp));
}

class FinderTextWrapper {
 public:
  FinderTextWrapper(const QString& name, int lines, int width, const Measure& measure)
      : mLines(std::max(1, lines)), mWidth(width), mMeasure(measure), mText(split(name.trimmed())) {}

  std::vector<QString> Result() const {
    std::vector<QString> out;
    Clusters rest = mText;
    for (int n = 1; n <= mLines; ++n) {
      size_t taken = 0;
      out.push_back(cutToWidth(rest, n, taken));
      rest.erase(rest.begin(), rest.begin() + long(std::min(taken, rest.size())));
      trim(rest);
      if (rest.empty()) break;
    }
    return out;
  }

 private:
  bool fits(const QString& s) const { return std::ceil(mMeasure(s) - 1e-6) <= mWidth; }

  // The part of `text` that goes on line `line` (1 the top one); `taken` is
  // how many clusters of `text` the line stands for.
  QString cutToWidth(const Clusters& text, int line, size_t& taken) const {
    const QString whole = join(text.begin(), text.end());
    taken = text.size();
    if (fits(whole)) return whole;
    if (line == mLines) {
      const int n = int(text.size());
      int L = n / 2;
      int R = n - L;
      QString candidate;
      do {
        if (R <= L)
          --L;
        else
          --R;
        candidate = join(text.begin(), text.begin() + std::max(0, L)) + QChar(0x2026) +
                    join(text.end() - std::max(0, R), text.end());
      } while (!fits(candidate) && L > 0 && R > 0);
      return candidate;
    }
    // The longest beginning that fits, its trailing spaces left out. A longer
    // beginning never measures less than a shorter one, so it is found by
    // bisection: a handful of measurements, not one per character dropped.
    auto beginning = [&text](size_t k) {
      Clusters c(text.begin(), text.begin() + long(k));
      trim(c);
      return c;
    };
    size_t lo = 0;                                   // fits (or is empty: nothing fits)
    size_t hi = text.empty() ? 0 : text.size() - 1;  // the whole text does not fit
    while (lo < hi) {
      const size_t mid = lo + (hi - lo + 1) / 2;
      const Clusters c = beginning(mid);
      if (fits(join(c.begin(), c.end())))
        lo = mid;
      else
        hi = mid - 1;
    }
    Clusters fitted = beginning(lo);
    const int n = int(fitted.size());
    int p = -1;
    for (int i = n - 1; i >= 0; --i)
      if (isBreak(fitted[size_t(i)])) {
        p = i;
        break;
      }
    if (p >= 0 && 3 * p >= 2 * n) fitted.resize(size_t(p + 1));
    taken = fitted.size();
    return join(fitted.begin(), fitted.end());
  }

  int mLines;
  int mWidth;
  const Measure& mMeasure;
  Clusters mText;
};

}  // namespace

std::vector<QString> BreakupFilename(const QString& name, int maxLines, int width, const Measure& measure) {
  return FinderTextWrapper(name, maxLines, width, measure).Result();
}

std::vector<QString> BreakupFilename(const QString& name, int maxLines, int width, const QFontMetricsF& metrics) {
  const Measure m = [&metrics](const QString& s) { return metrics.horizontalAdvance(s); };
  return BreakupFilename(name, maxLines, width, m);
}

}  // namespace FinderTextWrapping
