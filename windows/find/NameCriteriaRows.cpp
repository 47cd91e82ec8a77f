/*
 * Turns one line of subject, verb and value into a search criterion and back. SetCriteria stores
 * the verb's number and fills the field; GetSearchDesc builds a spec from that number and the
 * field's current text, so a loaded verb survives although the user can edit only the value. Row 0
 * is the only row that counts: for any other index the setters do nothing and GetSearchDesc
 * returns false.
 */
#include "windows/find/NameCriteriaRows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "search/SearchCriteria.h"

namespace {
constexpr int32_t kContains = 9;  // the textual verb "contains"

const SearchCriteria::Item* NameItem() { return SearchCriteria::BySubject(SearchCriteria::kName); }

// A number outside the verb list gives an empty label, not an out-of-range read; mVerbNum still
// keeps it.
QString VerbText(int32_t verb) {
  const auto& verbs = NameItem()->VerbNames();
  return verb >= 0 && size_t(verb) < verbs.size() ? QString::fromStdString(verbs[size_t(verb)]) : QString();
}
}  // namespace

NameCriteriaRows::NameCriteriaRows(QWidget* parent) : CriteriaRows(parent), mVerbNum(kContains) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  mSubj = new QLabel(QString::fromStdString(NameItem()->SubjName()), this);
  mVerb = new QLabel(VerbText(mVerbNum), this);
  mObjText = new QLineEdit(this);
  mObjText->setObjectName("objText");
  mObjText->installEventFilter(this);
  layout->addWidget(mSubj);
  layout->addWidget(mVerb);
  layout->addWidget(mObjText, 1);
  // textEdited fires for the user's typing but not for setText, so SetCriteria does not report a
  // user change.
  connect(mObjText, &QLineEdit::textEdited, this, &CriteriaRows::userChanged);
}

bool NameCriteriaRows::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mObjText && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Returning true consumes the key, so the field itself never handles Return or Enter.
      emit returnPressed();
      return true;
    }
  }
  return CriteriaRows::eventFilter(watched, event);
}

bool NameCriteriaRows::GetSearchDesc(int row, SearchSpecPtr& spec, bool& invalid) const {
  invalid = false;
  // The spec is filled in even when the result is false, as for an empty field.
  spec = SearchSpec::Make(SearchCriteria::kName, mVerbNum, mObjText->text().toStdString());
  if (row != 0) return false;
  return !mObjText->text().isEmpty();
}

void NameCriteriaRows::SetCriteria(const SearchSpecList& specs) {
  for (const SearchSpecPtr& s : specs) {
    if (s && s->subj == SearchCriteria::kName) {
      mVerbNum = s->verb;
      mVerb->setText(VerbText(mVerbNum));
      mObjText->setText(QString::fromStdString(s->ObjText()));
      return;
    }
  }
  // Without a name criterion only the value is cleared; the verb stays as last set.
  mObjText->clear();
}

std::string NameCriteriaRows::DescribeCriteria(bool, bool) const {
  if (mObjText->text().isEmpty()) return {};
  return (mSubj->text() + " " + mVerb->text() + " " + mObjText->text()).trimmed().toStdString();
}

std::string NameCriteriaRows::FirstSubjectName() const { return NameItem()->SubjName(); }

void NameCriteriaRows::ChoiceEnable(int row, bool enable) {
  if (row != 0) return;
  mSubj->setEnabled(enable);
  mVerb->setEnabled(enable);
  mObjText->setEnabled(enable);
}

void NameCriteriaRows::SetRowInvalid(int row, bool invalid) {
  if (row != 0) return;
  mObjText->setStyleSheet(invalid ? "QLineEdit { background: #FFE0E0; }" : QString());
}

void NameCriteriaRows::SetObjFocus(int row) {
  if (row == 0) mObjText->setFocus(Qt::OtherFocusReason);
}

QString NameCriteriaRows::HelpText() const { return {}; }
