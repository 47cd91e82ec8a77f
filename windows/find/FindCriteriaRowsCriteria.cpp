// Rows to criteria: a row's search criterion and whether it is usable or
// invalid, the rows described in words (titles), the mark of an invalid row.
#include "windows/find/FindCriteriaRowsInternal.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <chrono>

#include "search/SearchSpec.h"
#include "ui/BetterEditField.h"
#include "ui/EinhugurDatePicker.h"
#include "ui/FileButton.h"
#include "ui/FlowPopupMenu.h"
#include "ui/RemappingFlowPopupMenu.h"
#include "windows/find/FindCriteriaRows.h"

using namespace SearchCriteria;
using namespace FindCriteriaRowsDetail;

namespace {

// A four-character code: four characters of the one-byte form the search
// compares codes in (Latin-1).
bool IsFourCharCode(const QString& text) {
  // The size counts UTF-16 units, so a character beyond the basic plane takes two of the four;
  // both its halves lie above 0xFF, and the loop then refuses it.
  if (text.size() != 4) return false;
  for (QChar c : text)
    if (c.unicode() > 0xFF) return false;
  return true;
}

SearchSpec::Date ToDate(const QDateTime& dt) {
  return SearchSpec::Date(std::chrono::milliseconds(dt.toMSecsSinceEpoch()));
}

}  // namespace

// ------------------------------------------------------------------ rows to criteria

bool FindCriteriaRows::GetSearchDesc(int r, SearchSpecPtr& spec, bool& invalid) const {
  // `invalid` is only ever raised here, never cleared, so the caller must pass it in as false. A
  // row number out of range, or a row without a subject, gives an empty spec and false and leaves
  // `invalid` as it was.
  if (r < 0 || r >= int(mRows.size())) {
    spec = std::make_shared<SearchSpec>();
    return false;
  }
  const Row& row = *mRows[size_t(r)];
  const Item* item = row.item;
  if (!item) {
    spec = std::make_shared<SearchSpec>();
    return false;
  }
  const int verb = row.verbPop->ListIndex();
  bool usable = true;
  SearchSpec::Object obj;
  // A relative date is written as minus, the unit's 1-based place in its pop-up, "#", and the
  // count as typed: the first unit with 7 gives "-1#7".
  auto relativeText = [&row] {
    const int unit = row.objTimeUnit->currentIndex() + 1;
    return "-" + std::to_string(unit) + "#" + row.objNum->text().toStdString();
  };
  switch (item->ObjType()) {
    case kObjText: {
      const QString text = row.objText->text();
      obj = text.toStdString();
      // An empty field makes the row unusable but not invalid, so a row not filled in yet is not
      // marked as an error; a code of the wrong form is both.
      if (text.isEmpty()) {
        usable = false;
      } else if ((item->Subject() == kFileTypeCode || item->Subject() == kCreatorCode) && !IsFourCharCode(text)) {
        usable = false;
        invalid = true;
      }
      break;
    }
    case kObjDate:
      if (verb == kIsToday || verb == kIsYesterday) {
        // No value of their own: whatever the hidden count says.
        obj = relativeText();
      } else if (row.kind == ValueKind::Date) {
        obj = ToDate(row.objDate->Value());
      } else {
        obj = relativeText();
        // A damaged value is invalid whatever the count field holds. Otherwise the count must be
        // above 0: "0" is invalid, while an empty field is merely unusable.
        if (row.damaged) {
          usable = false;
          invalid = true;
        } else if (LeadingNumber(row.objNum->text()) <= 0) {
          usable = false;
          if (!row.objNum->text().isEmpty()) invalid = true;
        }
      }
      break;
    case kObjLabel: {
      const QVariant label = row.objPopup->currentData();
      if (label.isValid()) {
        obj = int64_t(label.toInt());
      } else {
        usable = false;
      }
      if (row.damaged) {
        usable = false;
        invalid = true;
      }
      break;
    }
    case kObjFileItem:
      if (!row.objFileBut->TheFile().IsNull()) obj = SearchSpec::FileItem{row.objFileBut->TheFile().NativePath()};
      break;
    default: break;
  }
  // Runs only for rows still usable, so an empty text already turned down above is not judged
  // again. A limit must also be above zero: "0" is invalid there but passes as a file size.
  if (usable && (item->Subject() == kFileSize || item->Subject() == kResourceSize || item->Type() == kTypeLimit)) {
    const std::string text = SearchSpec::ObjectText(obj);
    uint64_t value = 0;
    if (!SearchSpec::GetNumberWithUnit(text, value)) {
      usable = false;
      if (!text.empty()) invalid = true;
    } else if (item->Type() == kTypeLimit && value == 0) {
      usable = false;
      invalid = true;
    }
  }
  // The spec is made for an unusable row too; the return value alone tells whether to use it. The
  // object is moved from here, so the number check has to come before.
  spec = SearchSpec::Make(item->Subject(), verb, std::move(obj));
  return usable;
}

std::string FindCriteriaRows::DescribeCriteria(bool allRows, bool parenthesised) const {
  std::vector<QString> parts;
  for (const auto& rp : mRows) {
    const Row& row = *rp;
    if (!row.item) continue;
    QString value;
    switch (row.item->ObjType()) {
      case kObjText: value = row.objText->text(); break;
      case kObjDate:
        if (row.kind == ValueKind::Date) {
          value = QLocale().toString(row.objDate->Value().date(), QLocale::ShortFormat);
        } else if (row.kind == ValueKind::Count) {
          if (row.objNum->text().isEmpty()) continue;
          value = QString::number(LeadingNumber(row.objNum->text())) + " " + row.objTimeUnit->currentText();
        } else {
          // A verb without a value control still needs its row described: the blank gets past the
          // empty check below, and trimmed() takes it off the end again.
          value = QStringLiteral(" ");
        }
        break;
      case kObjLabel: value = row.objPopup->currentText(); break;
      default: break;
    }
    if (value.isEmpty()) continue;
    parts.push_back(
        (QString::fromStdString(row.item->SubjName()) + " " + row.verbPop->currentText() + " " + value).trimmed());
    // Without allRows this stops at the first row that has a value, which need not be row 0.
    if (!allRows) break;
  }
  QString out;
  // The separator carries the inner parentheses: parts A and B give "(A) and (B)". A single part
  // stays bare.
  if (parts.size() >= 2 && parenthesised) {
    QStringList list(parts.begin(), parts.end());
    out = "(" + list.join(") and (") + ")";
  } else {
    QStringList list(parts.begin(), parts.end());
    out = list.join(" and ");
  }
  return out.toStdString();
}

std::string FindCriteriaRows::FirstSubjectName() const {
  // Needs at least one row; ChoiceRemove keeps to that by refusing to take the last.
  return mRows.front()->item ? mRows.front()->item->SubjName() : std::string();
}

void FindCriteriaRows::SetRowInvalid(int r, bool invalid) {
  if (r < 0 || r >= int(mRows.size())) return;
  const QString sheet = invalid ? QStringLiteral("QLineEdit { background: #FFE0E0; }") : QString();
  // Both fields are set whichever shows, so no mark lingers on a hidden one. Comparing first
  // spares Qt restyling the field on every control update.
  for (BetterEditField* f : {mRows[size_t(r)]->objText, mRows[size_t(r)]->objNum})
    if (f->styleSheet() != sheet) f->setStyleSheet(sheet);
}
