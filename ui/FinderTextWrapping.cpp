#include "ui/FinderTextWrapping.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <optional>

namespace FinderTextWrapping {

namespace {

// The first code point of the `length` UTF-16 units at `at`.
char32_t firstCodePoint(const QString& text, qsizetype at, qsizetype length) {
  const QChar c = text.at(at);
  if (c.isHighSurrogate() && length > 1 && text.at(at + 1).isLowSurrogate())
    return QChar::surrogateToUcs4(c, text.at(at + 1));
  return c.unicode();
}

// A name as grapheme clusters: cluster i is the text from offset mB[i] up to
// mB[i + 1], so a run of clusters is one slice of the text, not a join.
class FinderTextWrapper {
 public:
  FinderTextWrapper(const QString& name, int lines, int width, const Measure& measure)
      : mLines(std::max(1, lines)), mWidth(width), mMeasure(measure), mText(name.trimmed()) {
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, mText);
    qsizetype start = 0;
    mB.push_back(0);
    while (f.toNextBoundary() != -1) {
      const qsizetype end = f.position();
      if (end <= start) continue;
      bool space = true;
      for (qsizetype i = start; i < end && space; ++i) space = mText.at(i).isSpace();
      const char32_t cp = firstCodePoint(mText, start, end - start);
      mSpace.push_back(space);
      mBreak.push_back(!(QChar::isLetter(cp) || QChar::isMark(cp) || QChar::isNumber(cp)));
      mB.push_back(end);
      start = end;
    }
  }

  Lines Result(bool widths) const {
    Lines out;
    int a = 0, e = clusters();
    for (int n = 1; n <= mLines; ++n) {
      int taken = 0;
      std::optional<double> w;
      out.text.push_back(cutToWidth(a, e, n, taken, w));
      if (widths) out.widths.push_back(w ? *w : mMeasure(out.text.back()));
      a += std::min(taken, e - a);
      trim(a, e);
      if (a >= e) break;
    }
    return out;
  }

 private:
  int clusters() const { return int(mSpace.size()); }
  QString slice(int a, int b) const { return mText.mid(mB[size_t(a)], mB[size_t(b)] - mB[size_t(a)]); }
  void trim(int& a, int& e) const {
    while (e > a && mSpace[size_t(e - 1)]) --e;
    while (a < e && mSpace[size_t(a)]) ++a;
  }
  bool fits(double measured) const { return std::ceil(measured - 1e-6) <= mWidth; }

  // The part of clusters [a, e) that goes on line `line` (1 the top one);
  // `taken` is how many clusters it stands for; `width` its width when it
  // was measured on the way.
  QString cutToWidth(int a, int e, int line, int& taken, std::optional<double>& width) const {
    const QString whole = slice(a, e);
    taken = e - a;
    const double wholeWidth = mMeasure(whole);
    if (fits(wholeWidth)) {
      width = wholeWidth;
      return whole;
    }
    if (line == mLines) {
      const int n = e - a;
      int L = n / 2;
      int R = n - L;
      QString candidate;
      double measured = 0;
      do {
        if (R <= L)
          --L;
        else
          --R;
        candidate = slice(a, a + std::max(0, L)) + QChar(0x2026) + slice(e - std::max(0, R), e);
        measured = mMeasure(candidate);
      } while (!fits(measured) && L > 0 && R > 0);
      width = measured;
      return candidate;
    }
    // The longest beginning that fits, its trailing spaces left out: the
    // largest k below the whole with beginning k fitting (none: 0, never
    // measured). Looked for first where the whole name's width puts it.
    // Every beginning that fits raises the lower bound, so the last one
    // measured that fits is the one taken.
    QString fitText;
    double fitWidth = 0;
    auto beginningFits = [&](int k) {
      int b = a, c = a + k;
      trim(b, c);
      QString text = slice(b, c);
      const double measured = mMeasure(text);
      if (!fits(measured)) return false;
      fitText = std::move(text);
      fitWidth = measured;
      return true;
    };
    const int n = e - a;
    int lo = 0;                   // fits (or is empty: nothing fits)
    int hi = n == 0 ? 0 : n - 1;  // the whole text does not fit
    if (lo < hi) {
      const double guess = wholeWidth > 0 ? double(n) * double(mWidth) / wholeWidth : 1.0;
      const int g = int(std::clamp(std::floor(guess), 1.0, double(hi)));
      if (beginningFits(g)) {
        lo = g;
        for (int step = 1; lo < hi; step *= 2) {
          const int t = std::min(hi, lo + step);
          if (!beginningFits(t)) {
            hi = t - 1;
            break;
          }
          lo = t;
        }
      } else {
        hi = g - 1;
        for (int step = 1; lo < hi; step *= 2) {
          const int t = g - step;
          if (t <= lo) break;
          if (beginningFits(t)) {
            lo = t;
            break;
          }
          hi = t - 1;
        }
      }
    }
    while (lo < hi) {
      const int mid = lo + (hi - lo + 1) / 2;
      if (beginningFits(mid))
        lo = mid;
      else
        hi = mid - 1;
    }
    int b = a, c = a + lo;
    trim(b, c);
    const int fitted = c - b;
    int p = -1;
    for (int i = fitted - 1; i >= 0; --i)
      if (mBreak[size_t(b + i)]) {
        p = i;
        break;
      }
    if (p >= 0 && 3 * p >= 2 * fitted) c = b + p + 1;
    taken = c - b;
    QString text = slice(b, c);
    if (lo > 0 && text == fitText) width = fitWidth;
    return text;
  }

  int mLines;
  int mWidth;
  const Measure& mMeasure;
  QString mText;
  std::vector<qsizetype> mB;  // cluster boundaries, one more than clusters
  std::vector<bool> mSpace;   // the cluster is white space only
  std::vector<bool> mBreak;   // the cluster is a separator
};

}  // namespace

std::vector<QString> BreakupFilename(const QString& name, int maxLines, int width, const Measure& measure) {
  return FinderTextWrapper(name, maxLines, width, measure).Result(false).text;
}

std::vector<QString> BreakupFilename(const QString& name, int maxLines, int width, const QFontMetricsF& metrics) {
  const Measure m = [&metrics](const QString& s) { return metrics.horizontalAdvance(s); };
  return BreakupFilename(name, maxLines, width, m);
}

Lines BreakupFilenameMeasured(const QString& name, int maxLines, int width, const Measure& measure) {
  return FinderTextWrapper(name, maxLines, width, measure).Result(true);
}

Lines BreakupFilenameMeasured(const QString& name, int maxLines, int width, const QFontMetricsF& metrics) {
  const Measure m = [&metrics](const QString& s) { return metrics.horizontalAdvance(s); };
  return BreakupFilenameMeasured(name, maxLines, width, m);
}

}  // namespace FinderTextWrapping
