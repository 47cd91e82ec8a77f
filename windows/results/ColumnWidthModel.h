#pragma once
// ColumnWidthModel: the widths of a results list's columns, as width
// expressions, and the two algorithms that change them -- the resize ladder
// of a border drag in the header and the width fix.
//
// A width expression is a pixel count ("120") or a factor followed by "*"
// ("1*", "0.7*"); the proportional columns share what the fixed columns
// leave of the list's width, in proportion to their factors. The numeric
// value of an expression is its leading number (120, 0.7; 0 for "*" alone).
// A column whose expression holds no "*" and whose value is 0 is hidden: it
// is left out of the fix and a resize never rewrites it.
//
// The model keeps, per column, the expression, the minimum width and the
// actual width, and recomputes the actual widths whenever an expression
// changes (`layout`), as a list control does. It is pure: no widgets, no
// timers. The list's header drives it (a border drag calls `ResizeColumn`
// on every accepted drag event; the list schedules `FixNow` when `NeedsFix`
// says so) and applies the actual widths to its sections.
//
// The resize ladder, in words: the proportional columns right of the border
// follow the mouse in proportion to their factors, one pixel each time a
// column's accumulated factor reaches the sum of the factors on that side
// (the fractions carry over from step to step); what they cannot give is
// taken from the columns to the right in order, nearest first, each down to
// its minimum; that space then goes to (or comes from) the proportional
// columns left of the border, the resized column included when it is
// proportional, or else to the resized column alone. When the columns to the
// right cannot absorb the change at all, the border does not move.
//
// The width fix: a proportional column below its minimum gets 10 % more
// factor per pass while another proportional column is shown to give (never
// a factor of 0 or less: "1*"), a fixed column below
// its minimum gets its minimum, and while the columns are wider than the
// list the widest fixed column after the first gives up one pixel per pass
// (of equal ones the leftmost; those that yield last only once no other can
// give), until they fit or all are at their minimums. Before any of that,
// the columns wider than their longest text give what they have spare, the
// most spare first: nothing is cut while some column has room it does not
// use. Of those that yield last, what each has beyond the least its text
// says (a date's day, a whole size) goes, and no more: below that they say
// nothing. Columns that still do not fit stay wider than the list, which
// then scrolls sideways; so does a Name column whose minimum (a dozen
// characters after the deepest row's indentation) is more than the others
// leave, as the layout gives a proportional column its minimum where the
// proportional columns cannot all get theirs.
//
// What the fix narrows is not the column's width: each column keeps the
// width it was given (by its list, or by a border drag that changed it), and
// every fix starts again from the given widths, so a column the fix
// narrowed gets its width back as soon as the list has room for it (a wider
// list, a column less, a smaller minimum). The list stores and remembers the
// given widths, never the narrowed ones.
//
// Threads: a value; one thread at a time.
#include <QString>
#include <vector>

class ColumnWidthModel {
 public:
  struct Column {
    QString expression;  ///< "120", "1*", "0.7*", "*"; "0" or "" hides
    int minWidth = 0;    ///< the column's minimum in pixels
    int actual = 0;      ///< computed by Layout
    /// The fix narrows it only once no other fixed column can give (a
    /// column whose text is cut where an ellipsis says less: dates, sizes).
    bool yieldsLast = false;
    /// The room its longest text takes, 0 when not known: what it has beyond
    /// that the fix takes before it cuts any column's text.
    int textWidth = 0;
    /// Of a column that yields last, the room of the part of its text that
    /// still says most once cut (a date's day without its time), 0 when
    /// none: what it has beyond that goes before any such column is cut
    /// further.
    int leastWidth = 0;
  };

  /// The numeric value of an expression: its leading number (0 without one).
  static double Value(const QString& expression);
  static bool IsProportional(const QString& expression) { return expression.contains(u'*'); }
  static bool IsHidden(const QString& expression) { return !IsProportional(expression) && Value(expression) == 0; }
  /// The text of a number in an expression: up to seven significant digits,
  /// a whole number without a fraction.
  static QString Str(double v);

  ColumnWidthModel() = default;
  ColumnWidthModel(std::vector<Column> columns, int listWidth);

  int ColumnCount() const { return int(mColumns.size()); }
  const Column& At(int i) const { return mColumns[size_t(i)]; }
  const std::vector<Column>& Columns() const { return mColumns; }
  /// The width column `i` was given: its expression unless the fix narrowed
  /// it to make the columns fit.
  const QString& Given(int i) const { return mGiven[size_t(i)]; }
  /// Whether the fix changed column `i` from the width it was given
  /// (narrowed it, or raised it to its minimum).
  bool Narrowed(int i) const { return mColumns[size_t(i)].expression != mGiven[size_t(i)]; }
  int ListWidth() const { return mListWidth; }
  /// The actual widths of every column, in order.
  std::vector<int> Actual() const;

  /// Changes one expression (the column's given width too) or the list's
  /// width; each recomputes the actual widths.
  void SetExpression(int column, const QString& expression);
  void SetListWidth(int width);
  void SetColumns(std::vector<Column> columns);
  /// Changes a column's minimum (the fix applies it to the expressions; a
  /// proportional column's actual width follows it at once where the
  /// proportional columns cannot all get theirs).
  void SetMinWidth(int column, int minWidth) {
    if (mColumns[size_t(column)].minWidth == minWidth) return;
    mColumns[size_t(column)].minWidth = minWidth;
    layout();
  }

  /// One step of a border drag: column `column` should become `newWidth`
  /// pixels wide; `start` is true for the first step of the gesture (it
  /// takes the factors the whole gesture works with). Returns whether any
  /// expression changed; a change the columns to the right cannot absorb
  /// changes nothing.
  bool ResizeColumn(int column, int newWidth, bool start);

  /// Whether the widths need the fix: a visible column narrower than its
  /// minimum (or of negative width), columns wider than the list, or a
  /// column the fix narrowed that the list now has more room for.
  bool NeedsFix() const;
  /// The width fix (see the file comment).
  void FixNow();

 private:
  void layout();
  // An expression the fix writes: the column's given width stays.
  void narrow(int column, const QString& expression);

  std::vector<Column> mColumns;
  std::vector<QString> mGiven;  // per column, the width it was given
  int mListWidth = 0;

  // The gesture's state, taken by its first step.
  double mDynFactorSumPastCol = 0;
  double mDynFactorSumPreCol = 0;
  std::vector<bool> mIsDynamic;
  std::vector<double> mWidths;
  std::vector<double> mResizeLadder;
};
