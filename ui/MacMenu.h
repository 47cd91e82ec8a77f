#pragma once
// MacMenu — a small menu model a window keeps (the results window's list of
// filter targets): rows numbered 1 to Count, each with a text, an enabled
// flag and a checked flag. A row added with Append is enabled and unchecked.
// Out-of-range rows read as empty / false and are ignored when written.
//
// A value; GUI thread (it is only used by windows).
#include <QString>
#include <vector>

class MacMenu {
 public:
  int Count() const { return int(mRows.size()); }
  void Append(const QString& text) { mRows.push_back(Row{text, true, false}); }
  void RemoveAll() { mRows.clear(); }
  /// The same as RemoveAll: the next Append gets row 1 again.
  void Clear() { mRows.clear(); }
  /// Kept for the model's callers; they change nothing (the model is shown
  /// by the control that owns it, never by itself).
  void Remove(int) {}
  void Show(int, int) {}

  QString Text(int row) const { return valid(row) ? mRows[row - 1].text : QString(); }
  bool Enabled(int row) const { return valid(row) && mRows[row - 1].enabled; }
  bool Checked(int row) const { return valid(row) && mRows[row - 1].checked; }
  void SetText(int row, const QString& text) {
    if (valid(row)) mRows[row - 1].text = text;
  }
  void SetEnabled(int row, bool on) {
    if (valid(row)) mRows[row - 1].enabled = on;
  }
  void SetChecked(int row, bool on) {
    if (valid(row)) mRows[row - 1].checked = on;
  }

 private:
  struct Row {
    QString text;
    bool enabled = true;
    bool checked = false;
  };
  bool valid(int row) const { return row >= 1 && row <= Count(); }
  std::vector<Row> mRows;
};
