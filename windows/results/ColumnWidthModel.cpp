#include "windows/results/ColumnWidthModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {
// Bounds the ladder and the fix: each pass of either moves at least one
// pixel or ends, so this is only a guard against expressions no list holds.
constexpr int kMaxPasses = 1 << 20;
}  // namespace

double ColumnWidthModel::Value(const QString& expression) {
  // The leading number, in the C locale whatever the program's locale.
  const QByteArray b = expression.trimmed().toLatin1();
  const char* first = b.constData();
  const char* last = first + b.size();
  if (first != last && *first == '+') ++first;
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

QString ColumnWidthModel::Str(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(static_cast<long long>(v));
  return QString::number(v, 'g', 7);
}

ColumnWidthModel::ColumnWidthModel(std::vector<Column> columns, int listWidth) : mListWidth(listWidth) {
  SetColumns(std::move(columns));
}

std::vector<int> ColumnWidthModel::Actual() const {
  std::vector<int> w;
  w.reserve(mColumns.size());
  for (const Column& c : mColumns) w.push_back(c.actual);
  return w;
}

void ColumnWidthModel::SetExpression(int column, const QString& expression) {
  mGiven[size_t(column)] = expression;
  narrow(column, expression);
}

void ColumnWidthModel::narrow(int column, const QString& expression) {
  mColumns[size_t(column)].expression = expression;
  layout();
}

void ColumnWidthModel::SetListWidth(int width) {
  mListWidth = width;
  layout();
}

void ColumnWidthModel::SetColumns(std::vector<Column> columns) {
  mColumns = std::move(columns);
  mGiven.clear();
  for (const Column& c : mColumns) mGiven.push_back(c.expression);
  layout();
}

// What a list control does with the expressions: fixed columns get their
// pixels, hidden ones nothing, and the proportional ones share the rest by
// their factors ("*" alone counting as "1*"), rounded so that they fill it
// exactly. A rest smaller than the proportional columns' minimums together
// no choice of factors could share out: each then gets its minimum, and the
// columns are wider than the list (it scrolls sideways). Otherwise a share
// below its column's minimum stays for the fix to mend with the factors.
void ColumnWidthModel::layout() {
  double factors = 0;
  long fixed = 0, minimums = 0;
  for (const Column& c : mColumns) {
    if (IsProportional(c.expression)) {
      double f = Value(c.expression);
      factors += f > 0 ? f : (c.expression.trimmed() == "*" ? 1 : 0);
      minimums += std::max(0, c.minWidth);
    } else {
      fixed += std::max(0L, std::lround(Value(c.expression)));
    }
  }
  const double rest = std::max(0L, long(mListWidth) - fixed);
  const bool atMinimums = rest < minimums;
  double acc = 0;
  long given = 0;
  for (Column& c : mColumns) {
    if (IsProportional(c.expression)) {
      if (atMinimums) {
        c.actual = std::max(0, c.minWidth);
        continue;
      }
      double f = Value(c.expression);
      f = f > 0 ? f : (c.expression.trimmed() == "*" ? 1 : 0);
      acc += factors > 0 ? rest * f / factors : 0;
      long upTo = std::lround(acc);
      c.actual = int(upTo - given);
      given = upTo;
    } else {
      c.actual = int(std::max(0L, std::lround(Value(c.expression))));
    }
  }
}

bool ColumnWidthModel::ResizeColumn(int column, int newWidth, bool start) {
  const int n = ColumnCount();
  if (column < 0 || column >= n) return false;
  if (start || int(mWidths.size()) != n) {
    mWidths.clear();
    mIsDynamic.clear();
    mResizeLadder.assign(size_t(n), 0);
    mDynFactorSumPastCol = 0;
    mDynFactorSumPreCol = 0;
    for (int i = 0; i < n; ++i) {
      const QString& e = mColumns[size_t(i)].expression;
      const double v = Value(e);
      const bool dyn = IsProportional(e);
      mWidths.push_back(v);
      mIsDynamic.push_back(dyn);
      if (dyn && i > column) mDynFactorSumPastCol += v;
      if (dyn && i < column) mDynFactorSumPreCol += v;
    }
  }

  std::vector<int> W = Actual();
  auto minOf = [&](int i) { return mColumns[size_t(i)].minWidth; };
  newWidth = std::max(newWidth, minOf(column));
  const int D = newWidth - W[size_t(column)];
  if (D == 0) return false;
  const int s = D > 0 ? 1 : -1;

  // A ladder over the proportional columns in [from, to]: each takes its
  // factor onto its rung; a column whose rung is reached moves one pixel by
  // `dir` (when it stays at or above its minimum). Ends once the columns
  // moved by `want`, or after a pass that reached a rung without moving.
  auto ladder = [&](int from, int to, double rung, int dir, int want) {
    int moved = 0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      bool reached = false, anyMoved = false;
      for (int i = from; i <= to; ++i) {
        if (!mIsDynamic[size_t(i)]) continue;
        mResizeLadder[size_t(i)] += mWidths[size_t(i)];
        if (mResizeLadder[size_t(i)] >= rung) {
          mResizeLadder[size_t(i)] -= rung;
          reached = true;
          if (W[size_t(i)] + dir >= minOf(i)) {
            W[size_t(i)] += dir;
            moved += s;
            anyMoved = true;
          }
        }
        if (moved == want) return moved;
      }
      if (reached && !anyMoved) break;
    }
    return moved;
  };

  int m = 0;
  if (mDynFactorSumPastCol > 0) m = ladder(column + 1, n - 1, mDynFactorSumPastCol, -s, D);

  if (m == D) {
    W[size_t(column)] = newWidth;
  } else {
    W[size_t(column)] += m;
    const int R = D - m;
    // The columns on the right absorb R, nearest first, each down to its
    // minimum (a narrowing gives all of it to the nearest).
    int rest = R;
    for (int pass = 0; pass < kMaxPasses && rest != 0; ++pass) {
      bool changed = false;
      for (int i = column + 1; i < n && rest != 0; ++i) {
        int w = W[size_t(i)];
        int nw = rest > 0 ? std::max(minOf(i), w - rest) : w - rest;
        if (rest > 0 && nw > w) nw = w;  // already below its minimum: gives nothing
        if (nw != w) {
          rest -= w - nw;
          W[size_t(i)] = nw;
          changed = true;
        }
      }
      if (!changed) break;
    }
    if (rest != 0) return false;  // the border does not move
    if (mDynFactorSumPreCol != 0)
      ladder(0, column, mDynFactorSumPreCol, s, R);
    else
      W[size_t(column)] += R;
  }

  bool changed = false;
  for (int i = 0; i < n; ++i) {
    Column& c = mColumns[size_t(i)];
    if (IsHidden(c.expression)) continue;
    QString e =
        mIsDynamic[size_t(i)] && mListWidth > 0 ? Str(double(W[size_t(i)]) / mListWidth) + "*" : Str(W[size_t(i)]);
    // What the drag changed is the width given from now on; a column it
    // left alone keeps the width it was given, also when the fix narrowed it.
    if (e != c.expression) {
      c.expression = e;
      mGiven[size_t(i)] = e;
      changed = true;
    }
  }
  layout();
  return changed;
}

bool ColumnWidthModel::NeedsFix() const {
  // A narrowed column: the fix, starting again from the given widths, may
  // give it some of its width back.
  for (int i = 0; i < ColumnCount(); ++i)
    if (Narrowed(i)) {
      ColumnWidthModel fixed = *this;
      fixed.FixNow();
      for (int k = 0; k < ColumnCount(); ++k)
        if (fixed.mColumns[size_t(k)].expression != mColumns[size_t(k)].expression) return true;
      break;
    }
  bool fix = false;
  long sum = 0;
  for (const Column& c : mColumns) {
    if (IsHidden(c.expression)) continue;
    int w = c.actual;
    if (w < 0) {
      w = 0;
      fix = true;
    } else if (w < c.minWidth) {
      w = c.minWidth;
      fix = true;
    }
    sum += w;
  }
  return fix || mListWidth < sum;
}

void ColumnWidthModel::FixNow() {
  // The fix starts from the widths the columns were given: what an earlier
  // fix narrowed comes back where the list has room for it now.
  bool restored = false;
  for (int i = 0; i < ColumnCount(); ++i)
    if (Narrowed(i) && !IsProportional(mGiven[size_t(i)]) && !IsHidden(mGiven[size_t(i)])) {
      mColumns[size_t(i)].expression = mGiven[size_t(i)];
      restored = true;
    }
  if (restored) layout();
  // A proportional column's factor grows only to take from other
  // proportional columns: alone, it has all the fixed ones leave.
  int proportional = 0;
  for (const Column& c : mColumns)
    if (IsProportional(c.expression)) ++proportional;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    long sum = 0;
    int widest = -1, widestWidth = 0;
    int widestLast = -1, widestLastWidth = 0;                 // of those that yield last
    int spare = -1, spareWidth = 0, mostSpare = 0;            // wider than their text
    int aboveLeast = -1, aboveLeastWidth = 0, mostAbove = 0;  // yielding last, above their least
    for (int i = 0; i < ColumnCount(); ++i) {
      Column& c = mColumns[size_t(i)];
      if (IsHidden(c.expression)) continue;
      const bool dyn = IsProportional(c.expression);
      const int m = c.minWidth;
      int w = dyn ? c.actual : int(std::lround(Value(c.expression)));
      if (w < m) {
        if (dyn) {
          if (proportional > 1 || Value(c.expression) <= 0) {
            QString e = Str(Value(c.expression) * 1.1) + "*";
            SetExpression(i, Value(e) > 0 ? e : QStringLiteral("1*"));
          }
        } else {
          narrow(i, Str(m));
        }
        w = m;
      }
      if (!dyn && i >= 1 && c.textWidth > 0 && w > std::max(m, c.textWidth) && w - c.textWidth > mostSpare) {
        spare = i;
        spareWidth = w;
        mostSpare = w - c.textWidth;
      }
      if (!dyn && i >= 1 && c.yieldsLast && c.leastWidth > 0 && w > std::max(m, c.leastWidth) &&
          w - c.leastWidth > mostAbove) {
        aboveLeast = i;
        aboveLeastWidth = w;
        mostAbove = w - c.leastWidth;
      }
      // A column that yields last gives nothing below its least: a date
      // without its day or a size without its unit says nothing, and the
      // list scrolls sideways instead.
      const int floor = c.yieldsLast ? std::max(m, c.leastWidth) : m;
      if (!dyn && i >= 1 && floor < w) {
        int& top = c.yieldsLast ? widestLastWidth : widestWidth;
        if (w > top) {
          (c.yieldsLast ? widestLast : widest) = i;
          top = w;
        }
      }
      sum += w;
    }
    if (spare >= 0) {
      widest = spare;
      widestWidth = spareWidth;
    } else if (widest < 0 && aboveLeast >= 0) {
      widest = aboveLeast;
      widestWidth = aboveLeastWidth;
    } else if (widest < 0) {
      widest = widestLast;
      widestWidth = widestLastWidth;
    }
    if (mListWidth >= sum || widest < 0) return;
    narrow(widest, Str(widestWidth - 1));
  }
}
