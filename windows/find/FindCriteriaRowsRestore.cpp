// Rows from a saved search: a criterion's value put into its row's control
// (a damaged one marked), and a long document's rows made over several turns
// of the event loop.
#include "windows/find/FindCriteriaRows.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <stdexcept>

#include "search/SearchCriteria.h"
#include "search/SearchSpec.h"
#include "ui/BetterEditField.h"
#include "ui/EinhugurDatePicker.h"
#include "ui/FileButton.h"
#include "ui/FlowPopupMenu.h"
#include "ui/RemappingFlowPopupMenu.h"

using namespace SearchCriteria;

namespace {

QDateTime FromDate(SearchSpec::Date d) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count());
}

}  // namespace

// ------------------------------------------------------------------ rows from a saved search

void FindCriteriaRows::putObject(Row& row, const SearchSpec& spec) {
  switch (row.kind) {
    case ValueKind::Date: {
      SearchSpec::Date d{};
      bool ok = false;
      if (const auto* date = std::get_if<SearchSpec::Date>(&spec.obj())) {
        d = *date;
        ok = true;
      } else {
        ok = ParseSqlDateTime(spec.ObjText(), d);
      }
      if (ok)
        row.objDate->SetValue(FromDate(d));
      else
        row.damaged = true;
      break;
    }
    case ValueKind::Text:
      // A content text shows as it was typed, so the row searches the same forms.
      row.objText->setText(QString::fromStdString(spec.subj == kFileContent ? spec.TypedText() : spec.ObjText()));
      break;
    case ValueKind::Count: {
      // "-" unit "#" count: the unit number picks the pop-up's row (unit 1 is
      // its first row, unit 0 none); a unit the pop-up does not offer is
      // never used as an index: the row is marked damaged instead.
      const QString text = QString::fromStdString(spec.ObjText());
      const QStringList fields = text.split('#');
      row.objNum->setText(fields.value(1));
      bool ok = false;
      const int unit = fields.value(0).startsWith('-') ? -fields.value(0).toInt(&ok) : 0;
      const int pos = unit - 1;
      if (!ok || fields.size() < 2 || pos < -1 || pos >= row.objTimeUnit->count()) {
        row.objTimeUnit->setCurrentIndex(0);
        row.damaged = true;
      } else {
        row.objTimeUnit->setCurrentIndex(pos);
        row.damaged = false;
      }
      break;
    }
    case ValueKind::Popup: {
      bool ok = false;
      const int label = QString::fromStdString(spec.ObjText()).toInt(&ok);
      int pos = -1;
      if (ok) {
        try {
          pos = IndexOfLabel(label);
        } catch (const std::out_of_range&) {
          pos = -1;
        }
      }
      if (pos >= 0 && pos < row.objPopup->count()) {
        row.objPopup->setCurrentIndex(pos);
      } else {
        row.damaged = true;
      }
      break;
    }
    case ValueKind::App:
      if (const auto* f = std::get_if<SearchSpec::FileItem>(&spec.obj()))
        row.objFileBut->SetTheFile(FolderItem(f->path));
      else if (!spec.ObjText().empty())
        row.objFileBut->SetTheFile(FolderItem(spec.ObjText()));
      else
        row.objFileBut->SetTheFile(FolderItem());
      break;
    case ValueKind::None: break;
  }
}

void FindCriteriaRows::SetCriteria(const SearchSpecList& specs) {
  // A document still coming in is replaced, not finished.
  const bool wasBuilding = Building();
  stopBuilding();
  // Rows that already show these criteria stay as they are.
  if (!wasBuilding && specs.size() == mRows.size()) {
    bool same = true;
    for (size_t i = 0; i < specs.size() && same; ++i) {
      SearchSpecPtr mine;
      bool invalid = false;
      GetSearchDesc(int(i), mine, invalid);
      try {
        same = specs[i] && mine && specs[i]->Export() == mine->Export();
      } catch (const std::exception&) {
        same = false;
      }
    }
    if (same) return;
  }
  while (ChoiceMaxIdx() > 0) ChoiceRemove(ChoiceMaxIdx(), false);
  mUsedChoices.clear();
  if (specs.empty()) {
    // Row 0 stays as it is, and its subject stays counted as used.
    if (mRows[0]->item) mUsedChoices.push_back(mRows[0]->item);
    if (wasBuilding) emit built();
    return;
  }
  mPending = specs;
  mPendingNext = 1;
  ChoiceSetup(0, specs[0] ? BySubject(specs[0]->subj) : nullptr);
  fillRow(0, specs[0]);
  // The first rows are made at once; a long document's others follow in
  // later turns of the event loop (buildSlice), so that opening it never
  // holds the event loop for long.
  while (mPendingNext < mPending.size() && mPendingNext < kFirstRows) {
    const SearchSpecPtr& spec = mPending[mPendingNext++];
    ChoiceAdd(spec ? BySubject(spec->subj) : nullptr);
    fillRow(ChoiceMaxIdx(), spec);
  }
  if (mPendingNext < mPending.size())
    mBuildTimer.start();
  else
    stopBuilding();
}

void FindCriteriaRows::fillRow(int r, const SearchSpecPtr& spec) {
  if (!spec || r < 0 || r >= int(mRows.size())) return;
  Row& row = *mRows[size_t(r)];
  const int verb = spec->verb;
  // Only a verb the row's subject offers is selected.
  if (row.item && verb >= 0 && size_t(verb) < row.item->VerbNames().size() && verb != row.verbPop->ListIndex())
    row.verbPop->SetListIndex(verb);
  putObject(row, *spec);
}

void FindCriteriaRows::buildSlice() {
  if (mClosing || !Building()) return;
  // A slice ends after kSliceRows rows or kSliceMs, whichever comes first,
  // and always makes one. Its rows are made as the window's control update
  // would leave them (subjects listed, controls enabled), so that the update
  // after the last slice finds them ready.
  QElapsedTimer clock;
  clock.start();
  const std::vector<const Item*> taken = takenSubjects();
  mQuietRows = true;
  for (int made = 0; mPendingNext < mPending.size() && made < kSliceRows; ++made) {
    if (made > 0 && clock.elapsed() >= kSliceMs) break;
    const SearchSpecPtr& spec = mPending[mPendingNext++];
    ChoiceAdd(spec ? BySubject(spec->subj) : nullptr);
    const int r = ChoiceMaxIdx();
    fillRow(r, spec);
    choiceUpdate(r, taken);
    ChoiceEnable(r, true);
  }
  mQuietRows = false;
  if (mPendingNext < mPending.size()) {
    mBuildTimer.start();
    return;
  }
  stopBuilding();
  emit built();
}

void FindCriteriaRows::stopBuilding() {
  mBuildTimer.stop();
  mPending.clear();
  mPendingNext = 0;
}

SearchSpecList FindCriteriaRows::PendingCriteria() const {
  SearchSpecList out;
  for (size_t i = mPendingNext; i < mPending.size(); ++i) out.push_back(mPending[i]);
  return out;
}

void FindCriteriaRows::SetClosing(bool on) {
  mClosing = on;
  if (on) stopBuilding();
}
