#pragma once
// NameCriteriaRows — one "Name contains" criteria row: the subject and verb
// shown as fixed texts and a value field. It reads back a saved "Name"
// criterion of any textual verb (the verb is kept), and is enough to run,
// save and restore a name search until the full rows take its place.
//
// GUI thread only.
#include <QLineEdit>

#include "windows/find/CriteriaRows.h"

class QLabel;

class NameCriteriaRows : public CriteriaRows {
  Q_OBJECT
 public:
  explicit NameCriteriaRows(QWidget* parent = nullptr);

  int ChoiceMaxIdx() const override { return 0; }
  bool GetSearchDesc(int row, SearchSpecPtr& spec, bool& invalid) const override;
  void SetCriteria(const SearchSpecList& specs) override;
  std::string DescribeCriteria(bool allRows, bool parenthesised) const override;
  std::string FirstSubjectName() const override;
  void ChoiceEnable(int row, bool enable) override;
  void SetRowInvalid(int row, bool invalid) override;
  void SetObjFocus(int row) override;
  int LastFocusIdx() const override { return 0; }
  QString HelpText() const override;

  /// The value field of row 0 (tests type into it).
  QLineEdit* objText() const { return mObjText; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* mSubj;
  QLabel* mVerb;
  QLineEdit* mObjText;
  int32_t mVerbNum;
};
