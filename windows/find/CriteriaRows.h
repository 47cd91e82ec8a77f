#pragma once
// CriteriaRows — the criteria area of a find window, as the window sees it.
//
// The window asks the rows for their criteria (to start, save and title a
// search), gives them criteria back (restoring a saved search), enables and
// disables them around a search and colours a row whose value cannot be
// used. The rows tell the window when the user changed something and when
// Return or Enter was pressed in a value field.
//
// `FindCriteriaRows` (FindCriteriaRows.h) is the implementation: any number
// of rows of every subject.
//
// GUI thread only.
#include <QWidget>
#include <string>

#include "search/SearchSpec.h"

class CriteriaRows : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  ~CriteriaRows() override = default;

  /// Index of the last row (0 with one row).
  virtual int ChoiceMaxIdx() const = 0;
  /// Always fills `spec` with the row's criterion. True when it is usable;
  /// false with `invalid` false for a row with nothing entered, with
  /// `invalid` true for a value that cannot be used.
  virtual bool GetSearchDesc(int row, SearchSpecPtr& spec, bool& invalid) const = 0;
  /// Replaces the rows by one per criterion (at least one row stays).
  virtual void SetCriteria(const SearchSpecList& specs) = 0;
  /// The readable text of the rows with a value: the first one only unless
  /// `allRows`; several joined by " and ", parenthesised when asked.
  virtual std::string DescribeCriteria(bool allRows, bool parenthesised) const = 0;
  /// The subject name of row 0 (for "Search $0 for $1").
  virtual std::string FirstSubjectName() const = 0;
  /// Enables or disables every control of a row.
  virtual void ChoiceEnable(int row, bool enable) = 0;
  /// Colours a row's value field as unusable (true) or normal (false).
  virtual void SetRowInvalid(int row, bool invalid) = 0;
  /// Puts the keyboard focus into a row's value field.
  virtual void SetObjFocus(int row) = 0;
  /// The row whose value field last had the focus.
  virtual int LastFocusIdx() const = 0;
  /// The help text of the last focused row (shown while no search runs).
  virtual QString HelpText() const = 0;

 signals:
  /// The user entered or changed something (the window counts as changed
  /// and recomputes its controls).
  void userChanged();
  /// Return or Enter in a value field.
  void returnPressed();
};
