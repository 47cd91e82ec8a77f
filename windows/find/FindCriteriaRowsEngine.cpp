// The row engine: the rows' set-up, adding and removing rows (the window
// grows and shrinks with them), a row given its subject and verbs, the rows'
// subject lists brought up to date, the focus and enabled state of a row,
// and the Find menu's add and remove.
#include "windows/find/FindCriteriaRowsInternal.h"

#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "ui/BetterEditField.h"
#include "ui/ControlGeometry.h"
#include "ui/CustomButton.h"
#include "ui/EinhugurDatePicker.h"
#include "ui/FileButton.h"
#include "ui/FileDropEditFieldHelper.h"
#include "ui/FlowBetterPopupMenu.h"
#include "ui/FlowLayouter.h"
#include "ui/JaqCocoaAnimation.h"
#include "ui/RemappingFlowPopupMenu.h"
#include "ui/WindowUtilities.h"
#include "windows/find/FindCriteriaRows.h"

using namespace SearchCriteria;
using namespace FindCriteriaRowsDetail;

// ------------------------------------------------------------------ the row engine

void FindCriteriaRows::Setup() {
  QWidget* w = win();
  mMaxHeight = w ? w->height() : height();
  if (w && w != this) {
    w->setMaximumHeight(mMaxHeight);
    if (!mScrollBar) {
      mScrollBar = new QScrollBar(Qt::Vertical, w);
      mScrollBar->setObjectName("ScrollBar1");
      mScrollBar->setRange(0, 3);
      mScrollBar->setSingleStep(1);
      mScrollBar->setPageStep(2);
      mScrollBar->setTracking(true);
      mScrollBar->hide();
      // The wheel over the bar scrolls as over the rows.
      mScrollBar->installEventFilter(this);
      connect(mScrollBar, &QScrollBar::valueChanged, this, [this](int value) { setScrollValue(value); });
    }
  }
  mReusable = {kCreationDate, kModificationDate, kName, kPath, kFolderNames, kFileSize, kFileContent, kResourceSize};
  // The counter started at 1 for the half-built window.
  if (mSuppressUpdates > 0) --mSuppressUpdates;
  countBack(*mRows[0]);
  mRows[0]->layouter->ApplyFlowLayout(mRows[0]->box);
  noteLaidOut(*mRows[0]);
  layoutWidths();
  ChoiceSetup(0, nullptr);
}

void FindCriteriaRows::ChoiceAdd(const Item* item) {
  QWidget* w = win();
  int r = 0;
  {
    Suppress guard(this);
    if (w && w != this) {
      const QRect target = WindowUtilities::TargetGeometry(w);
      const int room = WindowUtilities::MaxVisibleHeightOnScreen(w);
      const bool grows = target.height() == mMaxHeight && target.height() + mPitch <= room;
      mMaxHeight += mPitch;
      w->setMaximumHeight(mMaxHeight);
      if (grows) {
        if (w->isVisible() && animations())
          WindowUtilities::ResizeSmoothly(w, 0, mPitch, 0.15);
        else
          w->resize(w->width(), target.height() + mPitch);
      }
    } else {
      mMaxHeight += mPitch;
    }
    mRows.push_back(makeRow());
    r = int(mRows.size()) - 1;
    updateContentGeometry();
    // The window's fonts reach the new row too, before it is laid out for
    // its texts: its own controls only, so that N rows cost N rows' work.
    if (w && w != this) UITools::SetTextFontsFromPrefs(w, controlsOf(*mRows.back()));
    placeRow(*mRows.back(), r, true);
    // Made, the row shows, once.
    mRows.back()->box->show();
  }
  ChoiceSetup(r, item);
  // Rows a document adds in later turns leave the focus, the help line and
  // the scrolled place where the user has them.
  if (mQuietRows) return;
  mLastChoiceIdx = r;
  emit rowAdded();
  emit controlsUpdateNeeded();
  if (mScrollBar && !mScrollBar->isHidden()) mScrollBar->setValue(mScrollBar->maximum());
}

void FindCriteriaRows::ChoiceRemove(int a, bool byUser) {
  if (mRows.size() <= 1 || a < 0 || a >= int(mRows.size())) return;
  // The document's rows still to come keep their places after the last.
  if (byUser && Building()) return;
  int target = -1;
  {
    Suppress guard(this);
    Row& r = *mRows[size_t(a)];
    auto used = std::find(mUsedChoices.begin(), mUsedChoices.end(), r.item);
    if (used != mUsedChoices.end()) mUsedChoices.erase(used);
    if (ChoiceHasFocus(a)) target = a + 1 < int(mRows.size()) ? a : a - 1;
    QWidget* band = r.box->parentWidget();
    destroyRow(r);
    mRows.erase(mRows.begin() + a);
    // The rows after it move up a row: those of its band one by one, the
    // later bands whole. A band left empty goes.
    for (size_t i = size_t(a); i < mRows.size() && mRows[i]->box->parentWidget() == band; ++i)
      mRows[i]->box->move(0, mRows[i]->box->y() - mPitch);
    bool later = false;
    for (Band& b : mBands) {
      if (later) {
        b.widget->move(0, b.widget->y() - mPitch);
      } else if (b.widget == band) {
        later = true;
        --b.rows;
        b.widget->resize(b.widget->width(), b.widget->height() - mPitch);
      }
    }
    std::erase_if(mBands, [](const Band& b) {
      if (b.rows > 0) return false;
      b.widget->hide();
      b.widget->deleteLater();
      return true;
    });
    if (mLastFocusIdx > ChoiceMaxIdx()) mLastFocusIdx = ChoiceMaxIdx();
    const int newFull = mMaxHeight - mPitch;
    QWidget* w = win();
    if (w && w != this) {
      const QRect geo = WindowUtilities::TargetGeometry(w);
      const int h = geo.height();
      bool animating = false;
      if (h >= newFull) {
        if (mScrollBar) mScrollBar->setValue(0);
        setScrollValue(0);
        if (h > newFull) {
          if (w->isVisible() && animations()) {
            JaqCocoaAnimation* anim = WindowUtilities::ResizeSmoothly(w, 0, newFull - h, 0.15);
            animating = anim != nullptr;
            if (anim) {
              QPointer<QWidget> guardW(w);
              QPointer<FindCriteriaRows> self(this);
              // The window may only be limited once it has shrunk.
              connect(anim, &JaqCocoaAnimation::AnimationFinished, this, [guardW, self](bool) {
                if (guardW && self && WindowUtilities::TargetGeometry(guardW).height() <= self->mMaxHeight)
                  guardW->setMaximumHeight(self->mMaxHeight);
              });
            }
          } else {
            w->resize(w->width(), newFull);
          }
        }
      }
      mMaxHeight = newFull;
      if (!animating) w->setMaximumHeight(std::max(mMaxHeight, w->height()));
    } else {
      mMaxHeight = newFull;
    }
    updateContentGeometry();
  }
  if (byUser) {
    emit userEntered();
    emit controlsUpdateNeeded();
    if (target >= 0) SetObjFocus(target);
  }
}

void FindCriteriaRows::ChoiceSetup(int r, const Item* item) {
  if (r < 0 || r >= int(mRows.size())) return;
  Row& row = *mRows[size_t(r)];
  if (!item && r > 0) {
    const Item* prev = mRows[size_t(r) - 1]->item;
    if (prev && Contains(AvailableSubjects(), prev->Subject())) item = prev;
  }
  if (!item) item = AllChoices().front();
  if (mUsedChoices.size() < size_t(r) + 1) mUsedChoices.push_back(item);
  row.item = item;
  row.removeBut->Tag = QVariant(int(item->Subject()));
  // A document's rows made in later turns are no input of the user.
  if (!mQuietRows) emit userEntered();
  {
    Suppress guard(this);
    // Filled with its signals off and no row selected: the default verb's
    // selection below is a change, and runs the verb change.
    const QSignalBlocker block(row.verbPop);
    row.verbPop->DeleteAllRows();
    QStringList verbs;
    for (const std::string& v : item->VerbNames()) verbs << QString::fromStdString(v);
    row.verbPop->AddRows(verbs, std::vector<int>(item->VerbOrder().begin(), item->VerbOrder().end()));
    row.verbPop->setCurrentIndex(-1);
  }
  row.verbPop->SetListIndex(item->DefaultVerbIdx());
  SetObjFocus(r);
}

std::vector<const FindCriteriaRows::Item*> FindCriteriaRows::takenSubjects() const {
  std::vector<const Item*> taken;
  auto note = [&](const Item* e) {
    if (e && !Contains(mReusable, e->Subject()) && std::find(taken.begin(), taken.end(), e) == taken.end())
      taken.push_back(e);
  };
  for (const Item* e : mUsedChoices) note(e);
  // A document's rows still to come count as there: the rows made before
  // them need not be listed again when they come.
  for (size_t i = mPendingNext; i < mPending.size(); ++i)
    if (mPending[i]) note(BySubject(mPending[i]->subj));
  return taken;
}

bool FindCriteriaRows::ChoiceUpdate(int r) { return choiceUpdate(r, takenSubjects()); }

bool FindCriteriaRows::choiceUpdate(int r, const std::vector<const Item*>& taken) {
  Row& row = *mRows[size_t(r)];
  row.removeBut->setEnabled(ChoiceMaxIdx() > 0);
  // Every subject but those another row has taken (the reusable ones are
  // never taken; a subject two rows share stays listed for both).
  std::vector<const Item*> candidates;
  for (const Item* c : AllChoices())
    if (c == row.item || std::find(taken.begin(), taken.end(), c) == taken.end()) candidates.push_back(c);
  row.currentChoices = std::move(candidates);
  return UpdateSubjectPopup(r, false);
}

void FindCriteriaRows::UpdateRows() {
  // The taken subjects are one short list, worked out once for all rows.
  const std::vector<const Item*> taken = takenSubjects();
  std::vector<int> failed;
  for (int r = 0; r <= ChoiceMaxIdx(); ++r)
    if (!choiceUpdate(r, taken)) failed.push_back(r);
  for (auto it = failed.rbegin(); it != failed.rend(); ++it) ChoiceRemove(*it, false);
}

bool FindCriteriaRows::ChoiceHasFocus(int r) const {
  if (r < 0 || r >= int(mRows.size())) return false;
  const QWidget* w = win();
  const QWidget* focus = w ? w->focusWidget() : nullptr;
  if (!focus) return false;
  const Row& row = *mRows[size_t(r)];
  for (const QWidget* c : {static_cast<const QWidget*>(row.objText), static_cast<const QWidget*>(row.objDate),
                           static_cast<const QWidget*>(row.objNum)})
    if (c && (focus == c || c->isAncestorOf(focus))) return true;
  return false;
}

void FindCriteriaRows::ChoiceEnable(int r, bool enable) {
  if (r < 0 || r >= int(mRows.size())) return;
  Suppress guard(this);
  Row& row = *mRows[size_t(r)];
  row.subjPop->setEnabled(enable);
  row.verbPop->setEnabled(enable && row.verbPop->count() > 1);
  row.objText->setEnabled(enable && row.kind == ValueKind::Text);
  if (row.objDate) row.objDate->setEnabled(enable && row.kind == ValueKind::Date);
  row.objNum->setEnabled(enable && row.kind == ValueKind::Count);
  row.objTimeUnit->setEnabled(enable && row.kind == ValueKind::Count);
  row.objPopup->setEnabled(enable && row.kind == ValueKind::Popup);
  row.objFileBut->setEnabled(enable && row.kind == ValueKind::App);
  row.removeBut->setEnabled(enable && ChoiceMaxIdx() > 0);
  const bool dropOn =
      row.objText->isEnabled() || (row.objDate && row.objDate->isEnabled()) || row.objFileBut->isEnabled();
  row.dropHelper->SetEnabled(dropOn && row.dropHelper->DropType() != FileDropEditFieldHelper::None);
}

void FindCriteriaRows::SetObjFocus(int r) {
  if (mClosing || mQuietRows || r < 0 || r >= int(mRows.size())) return;
  Row& row = *mRows[size_t(r)];
  switch (row.kind) {
    case ValueKind::Text:
      row.objText->setFocus(Qt::OtherFocusReason);
      row.objText->selectAll();
      break;
    case ValueKind::Date: row.objDate->setFocus(Qt::OtherFocusReason); break;
    case ValueKind::Count:
      row.objNum->setFocus(Qt::OtherFocusReason);
      row.objNum->selectAll();
      break;
    default: return;
  }
  mLastFocusIdx = r;
  // The focus event reaches only an active window: the row is brought into
  // view and its help shown here, whether or not that event follows.
  GotInputFocus(r);
}

bool FindCriteriaRows::FindAddChoice() {
  if (!mAddEnabled || Building()) return false;
  ChoiceAdd(nullptr);
  return true;
}

bool FindCriteriaRows::CanRemoveFocusedChoice() const {
  if (!mAddEnabled || Building() || ChoiceMaxIdx() == 0) return false;
  const QWidget* w = win();
  return w && RowOf(w->focusWidget()) >= 0;
}

bool FindCriteriaRows::FindRemoveChoice() {
  if (!CanRemoveFocusedChoice()) return false;
  ChoiceRemove(RowOf(win()->focusWidget()), true);
  return true;
}
