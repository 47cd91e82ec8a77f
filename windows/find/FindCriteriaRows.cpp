#include "windows/find/FindCriteriaRows.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QDate>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <climits>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "search/SearchSpec.h"
#include "ui/AppShell.h"
#include "ui/BetterEditField.h"
#include "ui/ControlGeometry.h"
#include "ui/CustomButton.h"
#include "ui/EinhugurDatePicker.h"
#include "ui/FileButton.h"
#include "ui/FileDropEditFieldHelper.h"
#include "ui/FlowLayouter.h"
#include "ui/JaqCocoaAnimation.h"
#include "ui/FlowBetterPopupMenu.h"
#include "ui/RemappingFlowPopupMenu.h"
#include "ui/WindowUtilities.h"

using namespace SearchCriteria;

namespace {

// Designed places inside the rows area (row 0; row r lies kPitch * r lower).
constexpr int kLayouterLeft = 26, kLayouterTop = 4, kLayouterHeight = 15;
constexpr int kRemoveLeft = 6, kRemoveTop = 12;
constexpr int kCtrlTop = 9, kCtrlHeight = 24;
constexpr int kSubjLeft = 27, kSubjWidth = 154;
constexpr int kVerbLeft = 187, kVerbWidth = 150;
constexpr int kValueLeft = 344;
constexpr int kNumWidth = 32, kUnitLeft = 380, kUnitWidth = 91;
constexpr int kDateWidth = 110;
constexpr int kPopupWidth = 127;
// Right-locked value controls keep this distance to the area's right edge;
// the row container ends kLayouterRightGap further right.
constexpr int kRightMargin = 9;
constexpr int kLayouterRightGap = 7;
// The date picker's "never set" year.
constexpr int kUnsetYear = 3566;

// The remove button's picture: a dark bar on a light disc, drawn once.
const QImage& MinusImage() {
  static const QImage image = [] {
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 120, 120), 2));
    p.setBrush(QColor(235, 235, 235));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.fillRect(QRect(9, 14, 14, 4), QColor(70, 70, 70));
    return img;
  }();
  return image;
}

// Label swatches, one per label row after the first, made once and shared
// by every find window (images: nothing of them outlives the GUI).
std::vector<QImage>& LabelSwatches() {
  static std::vector<QImage> swatches;
  return swatches;
}

bool Contains(const std::vector<Subjects>& list, Subjects s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The whole number a text starts with (after blanks and an optional sign);
// 0 when it starts with none. Saturates instead of overflowing.
int64_t LeadingNumber(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int d = text[i].unicode() - '0';
    value = value > (INT64_MAX - d) / 10 ? INT64_MAX : value * 10 + d;
  }
  return negative ? -value : value;
}

// A four-character code: four characters of the one-byte form the search
// compares codes in (Latin-1).
bool IsFourCharCode(const QString& text) {
  if (text.size() != 4) return false;
  for (QChar c : text)
    if (c.unicode() > 0xFF) return false;
  return true;
}

SearchSpec::Date ToDate(const QDateTime& dt) {
  return SearchSpec::Date(std::chrono::milliseconds(dt.toMSecsSinceEpoch()));
}

QDateTime FromDate(SearchSpec::Date d) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count());
}

}  // namespace

// ------------------------------------------------------------------ making rows

FindCriteriaRows::FindCriteriaRows(QWidget* parent) : CriteriaRows(parent) {
  setObjectName("choicesCanvas");
  setMinimumHeight(kOneRowHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  resize(480, kOneRowHeight);
  mContent = new QWidget(this);
  mContent->setObjectName("choicesContent");
  mContent->setGeometry(0, 0, 480, kOneRowHeight);
  installEventFilter(this);
  mContent->installEventFilter(this);
  mRows.push_back(makeRow());
  placeRow(*mRows[0], 0, false);
  updateContentGeometry();
  mBuildTimer.setSingleShot(true);
  mBuildTimer.setInterval(0);
  connect(&mBuildTimer, &QTimer::timeout, this, [this] { buildSlice(); });
}

FindCriteriaRows::~FindCriteriaRows() = default;

std::unique_ptr<FindCriteriaRows::Row> FindCriteriaRows::makeRow() {
  auto row = std::make_unique<Row>();
  Row* r = row.get();
  QWidget* p = mContent;

  r->layouter = new FlowLayouter(p);
  r->layouter->setObjectName("FlowLayouter2");
  r->layouter->Anchor = 0;
  r->layouter->AutoApply = false;
  UITools::SetLocks(r->layouter, UITools::LockLeft | UITools::LockTop | UITools::LockRight);

  r->removeBut = new CustomButton(p);
  r->removeBut->setObjectName("removeChoiceBut");
  r->removeBut->Icon = MinusImage();
  r->removeBut->setFocusPolicy(Qt::NoFocus);
  r->removeBut->setEnabled(false);

  r->subjPop = new FlowBetterPopupMenu(p);
  r->subjPop->setObjectName("subjPop");
  r->subjPop->FlowText = [] {
    QStringList names;
    for (const std::string& n : SplitList(SubjectNames())) names << QString::fromStdString(n);
    return names.join('\n');
  };

  r->verbPop = new RemappingFlowPopupMenu(p);
  r->verbPop->setObjectName("verbPop");
  r->verbPop->FlowText = [] {
    QStringList verbs;
    for (const Item* item : AllChoices())
      for (const std::string& v : item->VerbNames()) verbs << QString::fromStdString(v).trimmed();
    return verbs.join('\n');
  };

  r->objDate = new EinhugurDatePicker(p);
  r->objDate->setObjectName("objDate");
  r->objDate->setDate(QDate(kUnsetYear, 1, 1));
  r->objDate->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));

  r->objText = new BetterEditField(p);
  r->objText->setObjectName("objText");
  UITools::SetLocks(r->objText, UITools::LockLeft | UITools::LockTop | UITools::LockRight);

  r->objFileBut = new FileButton(p);
  r->objFileBut->setObjectName("objFileBut");
  r->objFileBut->setFocusPolicy(Qt::TabFocus);
  UITools::SetLocks(r->objFileBut, UITools::LockLeft | UITools::LockTop | UITools::LockRight);

  r->objNum = new BetterEditField(p);
  r->objNum->setObjectName("objNum");

  r->objTimeUnit = new FlowPopupMenu(p);
  r->objTimeUnit->setObjectName("objTimeUnit");
  r->objTimeUnit->addItems(Tr::minutes_hours_days_weeks().split(QRegularExpression("\r\n|\r|\n")));
  r->objTimeUnit->setCurrentIndex(0);
  r->objTimeUnit->setFocusPolicy(Qt::ClickFocus);

  r->objPopup = new FlowPopupMenu(p);
  r->objPopup->setObjectName("objPopup");
  r->objPopup->setFocusPolicy(Qt::ClickFocus);

  for (QWidget* w : {static_cast<QWidget*>(r->layouter), static_cast<QWidget*>(r->removeBut),
                     static_cast<QWidget*>(r->subjPop), static_cast<QWidget*>(r->verbPop)})
    w->show();

  r->dropHelper = new FileDropEditFieldHelper(p);
  r->dropHelper->SetEnabled(false);

  for (QWidget* w :
       {static_cast<QWidget*>(r->objDate), static_cast<QWidget*>(r->objText), static_cast<QWidget*>(r->objFileBut),
        static_cast<QWidget*>(r->objNum), static_cast<QWidget*>(r->objTimeUnit), static_cast<QWidget*>(r->objPopup)}) {
    w->hide();
    w->installEventFilter(this);
  }
  // The fields take no drag of their own: files are the drop helper's.
  r->objText->setAcceptDrops(false);
  r->objNum->setAcceptDrops(false);
  // The pop-ups keep at least their designed widths.
  r->objPopup->MinWidth = kPopupWidth;
  r->objTimeUnit->MinWidth = kUnitWidth;
  r->subjPop->MinWidth = kSubjWidth;
  r->verbPop->MinWidth = kVerbWidth;

  // ---- events
  connect(r->layouter, &FlowLayouter::Resized, this, [this, r](int delta) {
    // Row 0, wider than designed: the window widens with it for good.
    if (indexOf(r) != 0 || delta <= 0) return;
    QWidget* w = win();
    if (!w || w == this) return;
    const int width = w->width() + delta;
    w->setMinimumWidth(width);
    w->resize(width, w->height());
  });
  connect(r->removeBut, &QAbstractButton::clicked, this, [this, r] {
    const int i = indexOf(r);
    if (i >= 0) ChoiceRemove(i, true);
  });
  connect(r->subjPop, &FlowBetterPopupMenu::Opening, this, [this, r] {
    const int i = indexOf(r);
    if (i >= 0) SubjectPopupOpening(i, QGuiApplication::queryKeyboardModifiers());
  });
  connect(r->subjPop, &FlowBetterPopupMenu::Selected, this, [this, r](int) {
    const int i = indexOf(r);
    if (i >= 0) ChoiceSubjChanged(i);
  });
  connect(r->verbPop, &QComboBox::currentIndexChanged, this, [this, r](int) {
    const int i = indexOf(r);
    if (i >= 0) ChoiceVerbChanged(i);
  });
  connect(r->objText, &BetterEditField::TextChange, this, [this, r] { valueChanged(r); });
  connect(r->objNum, &BetterEditField::TextChange, this, [this, r] {
    r->damaged = false;
    valueChanged(r);
  });
  connect(r->objPopup, &QComboBox::currentIndexChanged, this, [this, r](int) { valueChanged(r); });
  connect(r->objTimeUnit, &QComboBox::currentIndexChanged, this, [this, r](int) {
    r->damaged = false;
    valueChanged(r);
  });
  connect(r->objFileBut, &FileButton::ValueChanged, this, [this, r] { valueChanged(r); });
  connect(r->objDate, &EinhugurDatePicker::ValueChanged, this, [this, r] { valueChanged(r); });
  auto keyDown = [this](const QString& key) {
    // Return or Enter: the window presses Find once this key event is over.
    if (key == QLatin1String("\r") || key == QLatin1String("\x03")) {
      emit returnPressed();
      return true;
    }
    return false;
  };
  r->objText->KeyDown = keyDown;
  r->objNum->KeyDown = keyDown;
  return row;
}

void FindCriteriaRows::placeRow(Row& r, int index, bool flow) {
  const int dy = kPitch * index;
  const int right = mContent->width() - kRightMargin;
  r.layouter->setGeometry(kLayouterLeft, kLayouterTop + dy, right + kLayouterRightGap - kLayouterLeft, kLayouterHeight);
  r.removeBut->setGeometry(kRemoveLeft, kRemoveTop + dy, 16, 16);
  r.subjPop->setGeometry(kSubjLeft, kCtrlTop + dy, kSubjWidth, kCtrlHeight);
  r.verbPop->setGeometry(kVerbLeft, kCtrlTop + dy, kVerbWidth, kCtrlHeight);
  r.objDate->setGeometry(kValueLeft, kCtrlTop + dy, kDateWidth, kCtrlHeight);
  r.objText->setGeometry(kValueLeft, kCtrlTop + dy, std::max(40, right - kValueLeft), kCtrlHeight);
  r.objFileBut->setGeometry(kValueLeft, kCtrlTop + dy, std::max(40, right - kValueLeft), kCtrlHeight);
  r.objNum->setGeometry(kValueLeft, kCtrlTop + dy, kNumWidth, kCtrlHeight);
  r.objTimeUnit->setGeometry(kUnitLeft, kCtrlTop + dy, kUnitWidth, kCtrlHeight);
  r.objPopup->setGeometry(kValueLeft, kCtrlTop + dy, kPopupWidth, kCtrlHeight);
  // The row is laid out for its texts; the text field and the application
  // button then reach the right edge again.
  // Among the row's own controls: the content holds every row's.
  if (flow) {
    const std::vector<QWidget*> own = controlsOf(r);
    r.layouter->ApplyFlowLayoutAmong(mContent, QList<QWidget*>(own.begin(), own.end()));
  }
  fitWidth(r);
}

void FindCriteriaRows::fitWidth(Row& r) {
  const int right = mContent->width() - kRightMargin;
  for (QWidget* w : {static_cast<QWidget*>(r.objText), static_cast<QWidget*>(r.objFileBut)})
    w->resize(std::max(40, right - w->x()), w->height());
  r.layouter->resize(std::max(10, right + kLayouterRightGap - r.layouter->x()), r.layouter->height());
}

void FindCriteriaRows::layoutWidths() {
  for (auto& rp : mRows) fitWidth(*rp);
}

void FindCriteriaRows::updateContentGeometry() {
  const int needed = kPitch * int(mRows.size()) + (kOneRowHeight - kPitch);
  const int h = std::max(height(), needed);
  const bool widthChanged = mContent->width() != width();
  mContent->setGeometry(0, -mScrollPos, width(), h);
  if (widthChanged) layoutWidths();
}

void FindCriteriaRows::resizeEvent(QResizeEvent* event) {
  CriteriaRows::resizeEvent(event);
  updateContentGeometry();
  if (mSuppressUpdates == 0) UpdateScrollbar();
}

void FindCriteriaRows::destroyRow(Row& r) {
  // The row's own button may be the sender of this removal: the controls go
  // once the current event is over, hidden at once.
  for (QObject* o : std::initializer_list<QObject*>{r.subjPop, r.verbPop, r.objText, r.objDate, r.objNum, r.objTimeUnit,
                                                    r.objPopup, r.objFileBut, r.removeBut, r.dropHelper, r.layouter}) {
    if (auto* w = qobject_cast<QWidget*>(o)) {
      w->removeEventFilter(this);
      w->hide();
    }
    o->disconnect(this);
    o->deleteLater();
  }
}

int FindCriteriaRows::indexOf(const Row* row) const {
  for (size_t i = 0; i < mRows.size(); ++i)
    if (mRows[i].get() == row) return int(i);
  return -1;
}

int FindCriteriaRows::RowOf(const QWidget* control) const {
  for (const QWidget* w = control; w && w != mContent; w = w->parentWidget()) {
    for (size_t i = 0; i < mRows.size(); ++i) {
      const Row& r = *mRows[i];
      for (const QWidget* c : {static_cast<const QWidget*>(r.layouter), static_cast<const QWidget*>(r.removeBut),
                               static_cast<const QWidget*>(r.subjPop), static_cast<const QWidget*>(r.verbPop),
                               static_cast<const QWidget*>(r.objText), static_cast<const QWidget*>(r.objPopup),
                               static_cast<const QWidget*>(r.objNum), static_cast<const QWidget*>(r.objTimeUnit),
                               static_cast<const QWidget*>(r.objFileBut), static_cast<const QWidget*>(r.objDate)})
        if (c == w) return int(i);
    }
  }
  return -1;
}

std::vector<QWidget*> FindCriteriaRows::controlsOf(const Row& r) {
  return {r.layouter, r.removeBut, r.subjPop,     r.verbPop,    r.objText,
          r.objPopup, r.objNum,    r.objTimeUnit, r.objFileBut, r.objDate};
}

BetterEditField* FindCriteriaRows::objText(int r) const { return mRows.at(size_t(r))->objText; }

QWidget* FindCriteriaRows::LastTabStop() const { return mRows.back()->objPopup; }

bool FindCriteriaRows::animations() const { return App::Prefs().GetBool(PrefKey::Animations, true); }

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
      connect(mScrollBar, &QScrollBar::valueChanged, this, [this](int value) { setScrollValue(value); });
    }
  }
  mReusable = {kCreationDate, kModificationDate, kName, kPath, kFolderNames, kFileSize, kFileContent, kResourceSize};
  // The counter started at 1 for the half-built window.
  if (mSuppressUpdates > 0) --mSuppressUpdates;
  mRows[0]->layouter->ApplyFlowLayout(mContent);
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
      const bool grows = target.height() == mMaxHeight && target.height() + kPitch <= room;
      mMaxHeight += kPitch;
      w->setMaximumHeight(mMaxHeight);
      if (grows) {
        if (w->isVisible() && animations())
          WindowUtilities::ResizeSmoothly(w, 0, kPitch, 0.15);
        else
          w->resize(w->width(), target.height() + kPitch);
      }
    } else {
      mMaxHeight += kPitch;
    }
    mRows.push_back(makeRow());
    r = int(mRows.size()) - 1;
    updateContentGeometry();
    placeRow(*mRows.back(), r, true);
    // The window's fonts reach the new row too: its own controls only, so
    // that N rows cost N rows' work.
    if (w && w != this) UITools::SetTextFontsFromPrefs(w, controlsOf(*mRows.back()));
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
    destroyRow(r);
    mRows.erase(mRows.begin() + a);
    for (size_t i = size_t(a); i < mRows.size(); ++i) {
      Row& later = *mRows[i];
      for (QWidget* c : {static_cast<QWidget*>(later.layouter), static_cast<QWidget*>(later.removeBut),
                         static_cast<QWidget*>(later.subjPop), static_cast<QWidget*>(later.verbPop),
                         static_cast<QWidget*>(later.objText), static_cast<QWidget*>(later.objPopup),
                         static_cast<QWidget*>(later.objNum), static_cast<QWidget*>(later.objTimeUnit),
                         static_cast<QWidget*>(later.objFileBut), static_cast<QWidget*>(later.objDate)})
        c->move(c->x(), c->y() - kPitch);
    }
    if (mLastFocusIdx > ChoiceMaxIdx()) mLastFocusIdx = ChoiceMaxIdx();
    const int newFull = mMaxHeight - kPitch;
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
    if (focus == c || c->isAncestorOf(focus)) return true;
  return false;
}

void FindCriteriaRows::ChoiceEnable(int r, bool enable) {
  if (r < 0 || r >= int(mRows.size())) return;
  Suppress guard(this);
  Row& row = *mRows[size_t(r)];
  row.subjPop->setEnabled(enable);
  row.verbPop->setEnabled(enable && row.verbPop->count() > 1);
  row.objText->setEnabled(enable && row.kind == ValueKind::Text);
  row.objDate->setEnabled(enable && row.kind == ValueKind::Date);
  row.objNum->setEnabled(enable && row.kind == ValueKind::Count);
  row.objTimeUnit->setEnabled(enable && row.kind == ValueKind::Count);
  row.objPopup->setEnabled(enable && row.kind == ValueKind::Popup);
  row.objFileBut->setEnabled(enable && row.kind == ValueKind::App);
  row.removeBut->setEnabled(enable && ChoiceMaxIdx() > 0);
  const bool dropOn = row.objText->isEnabled() || row.objDate->isEnabled() || row.objFileBut->isEnabled();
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

// ------------------------------------------------------------------ subjects

std::vector<Subjects> FindCriteriaRows::AvailableSubjects() const {
  std::vector<Subjects> used;
  for (const Item* e : mUsedChoices)
    if (e && !Contains(mReusable, e->Subject())) used.push_back(e->Subject());
  std::vector<Subjects> out;
  for (const Item* item : AllChoices())
    if (item && !Contains(used, item->Subject())) out.push_back(item->Subject());
  return out;
}

bool FindCriteriaRows::UpdateSubjectPopup(int r, bool withExpert) {
  if (r < 0 || r >= int(mRows.size())) return false;
  Row& row = *mRows[size_t(r)];
  const bool expert = App::Prefs().GetBool(PrefKey::ModeExpert, false);
  std::vector<const Item*> listed;
  int selected = -1;
  for (const Item* c : row.currentChoices) {
    if (c->IsExpertOption && !withExpert && !expert && c != row.item) continue;
    if (c == row.item && c->Type() != kTypeSeparator) selected = int(listed.size());
    listed.push_back(c);
  }
  Suppress guard(this);
  const QSignalBlocker block(row.subjPop);
  // Every control update asks again; the rows are rebuilt only when they differ.
  if (listed != row.listed || row.subjPop->count() != int(listed.size())) {
    row.subjPop->clear();
    for (const Item* c : listed) {
      if (c->Type() == kTypeSeparator)
        row.subjPop->insertSeparator(row.subjPop->count());
      else
        row.subjPop->addItem(QString::fromStdString(c->SubjName()), int(c->Subject()));
    }
    row.listed = std::move(listed);
  }
  row.subjPop->setCurrentIndex(selected);
  return selected >= 0;
}

void FindCriteriaRows::SubjectPopupOpening(int r, Qt::KeyboardModifiers modifiers) {
  UpdateSubjectPopup(r, (modifiers & Qt::AltModifier) != 0);
}

void FindCriteriaRows::ChoiceSubjChanged(int r) {
  if (mSuppressUpdates != 0 || r < 0 || r >= int(mRows.size())) return;
  Row& row = *mRows[size_t(r)];
  const QVariant subject = row.subjPop->currentData();
  const Item* next = subject.isValid() ? BySubject(subject.toInt()) : nullptr;
  if (!next) return;
  auto it = std::find(mUsedChoices.begin(), mUsedChoices.end(), row.item);
  if (it != mUsedChoices.end()) *it = next;
  row.item = next;
  ChoiceSetup(r, next);
  emit controlsUpdateNeeded();
}

QMenu* FindCriteriaRows::MakeAddMenu(Qt::KeyboardModifiers modifiers) const {
  auto* menu = new QMenu(QStringLiteral("choices"));
  menu->setObjectName("addChoiceMenu");
  const bool expert = App::Prefs().GetBool(PrefKey::ModeExpert, false);
  const bool alt = (modifiers & Qt::AltModifier) != 0;
  for (Subjects s : AvailableSubjects()) {
    const Item* item = BySubject(s);
    if (!item) continue;
    if (item->IsExpertOption && !alt && !expert) continue;
    if (item->Type() == kTypeSeparator) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromStdString(item->SubjName()));
    a->setData(int(s));
  }
  return menu;
}

void FindCriteriaRows::HandleAddButtonPressed(QWidget* button, Qt::KeyboardModifiers modifiers) {
  if (Building()) return;
  if (modifiers & Qt::ControlModifier) {
    ChoiceAdd(nullptr);
    return;
  }
  if (mAddMenu) mAddMenu->deleteLater();
  QMenu* menu = MakeAddMenu(modifiers);
  mAddMenu = menu;
  QPoint at = QCursor::pos();
  if (button) {
    const QRect frame(button->mapToGlobal(QPoint(0, 0)), button->size());
    // Edges count as inside. From the keyboard (pointer elsewhere) the menu
    // opens over the button's left part.
    const bool inside = at.x() >= frame.left() && at.x() <= frame.left() + frame.width() && at.y() >= frame.top() &&
                        at.y() <= frame.top() + frame.height();
    if (!inside) at = frame.topLeft() + QPoint(20, 10);
  }
  QPointer<FindCriteriaRows> self(this);
  connect(menu, &QMenu::triggered, this, [self](QAction* a) {
    if (self && !self->Building() && a->data().isValid()) self->ChoiceAdd(BySubject(a->data().toInt()));
  });
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  menu->popup(at);
}

// ------------------------------------------------------------------ verbs and values

void FindCriteriaRows::fillLabels(Row& row) {
  const QSignalBlocker block(row.objPopup);
  row.objPopup->clear();
  const std::vector<LabelEntry> labels = LabelNamesIndexesAndColors();
  for (const LabelEntry& l : labels) row.objPopup->addItem(QString::fromStdString(l.name), int(l.label));
  row.objPopup->setCurrentIndex(labels.empty() ? -1 : 0);
  // Swatches for every label row after the first, as many as there are.
  std::vector<QImage>& swatches = LabelSwatches();
  for (size_t i = 1; i < labels.size(); ++i) {
    if (swatches.size() < i) {
      QImage img(12, 12, QImage::Format_RGB32);
      img.fill(QColor::fromRgb(labels[i].color));
      swatches.push_back(img);
    }
    row.objPopup->setItemIcon(int(i), QIcon(QPixmap::fromImage(swatches[i - 1])));
  }
}

void FindCriteriaRows::ChoiceVerbChanged(int r) {
  if (mSuppressUpdates != 0 || r < 0 || r >= int(mRows.size())) return;
  Row& row = *mRows[size_t(r)];
  const Item* item = row.item;
  if (!item) return;
  const int verb = row.verbPop->ListIndex();
  const ObjTypes kind = item->ObjType();
  const bool withinPast = kind == kObjDate && verb == kWithinPast;
  const bool text = !withinPast && kind == kObjText;
  const bool popup = !withinPast && kind == kObjLabel;
  const bool app = !withinPast && kind == kObjFileItem;
  const bool date = !withinPast && kind == kObjDate && verb != kIsToday && verb != kIsYesterday;
  {
    Suppress guard(this);
    row.objDate->setVisible(date);
    row.objText->setVisible(text);
    row.objNum->setVisible(withinPast);
    row.objTimeUnit->setVisible(withinPast);
    row.objPopup->setVisible(popup);
    row.objFileBut->setVisible(app);
  }
  row.kind = withinPast ? ValueKind::Count
             : date     ? ValueKind::Date
             : text     ? ValueKind::Text
             : popup    ? ValueKind::Popup
             : app      ? ValueKind::App
                        : ValueKind::None;
  row.damaged = false;
  if (withinPast && LeadingNumber(row.objNum->text()) == 0) {
    const QSignalBlocker block(row.objNum);
    row.objNum->setText(QStringLiteral("5"));
  }
  if (popup) fillLabels(row);

  QWidget* target = nullptr;
  QString help;
  auto drop = FileDropEditFieldHelper::None;
  const Subjects subj = item->Subject();
  if (date) {
    target = row.objDate;
    if (row.objDate->date().year() == kUnsetYear) {
      const QSignalBlocker block(row.objDate);
      row.objDate->SetValue(QDateTime::currentDateTime());
    }
    drop = subj == kCreationDate ? FileDropEditFieldHelper::CreationDate : FileDropEditFieldHelper::ModificationDate;
  } else if (text) {
    target = row.objText;
    switch (subj) {
      case kName:
        drop = FileDropEditFieldHelper::Name;
        switch (verb) {
          case kContainsExactly: help = Tr::Helptext_NameContains(); break;
          case kContainsWords: help = Tr::Helptext_NameContainsWords(); break;
          case kMatchesPattern:
            help = Tr::Helptext_NameMatchesPatternPart1() + "\n\n" + Tr::Helptext_NameMatchesPatternPart2();
            break;
          case kContainsEitherOf:
          case kEndsInEitherOf: help = Tr::Helptext_NameEither(); break;
          case kContains: help = Tr::Helptext_NameContainsFragments(); break;
          default: break;
        }
        break;
      case kPath:
        help = Tr::Helptext_Path();
        drop = FileDropEditFieldHelper::Path;
        break;
      case kFolderNames:
        help = Tr::Helptext_EnclosingFolder();
        drop = FileDropEditFieldHelper::Name;
        break;
      case kFileContent: help = Tr::Helptext_FileContent(); break;
      case kFileSize:
        help = Tr::Helptext_SizeField();
        drop = FileDropEditFieldHelper::FileSize;
        break;
      case kResourceSize:
        help = Tr::Helptext_SizeField();
        drop = FileDropEditFieldHelper::ResourceSize;
        break;
      case kFileTypeCode:
        help = Tr::Helptext_FileTypeCode();
        drop = FileDropEditFieldHelper::TypeCode;
        break;
      case kCreatorCode:
        help = Tr::Helptext_CreatorCode();
        drop = FileDropEditFieldHelper::CreatorCode;
        break;
      case kOwnerID: drop = FileDropEditFieldHelper::OwnerID; break;
      case kGroupID: drop = FileDropEditFieldHelper::GroupID; break;
      case kLimitFolderDepth: help = Tr::Helptext_FolderDepth(); break;
      case kLimitAmount: help = Tr::Helptext_LimitResultsAmount(); break;
      default: break;
    }
  } else if (popup) {
    target = row.objPopup;
    if (subj == kLabel) {
      help = Tr::Helptext_FindByLabel();
      drop = FileDropEditFieldHelper::Label;
    }
  } else if (app) {
    target = row.objFileBut;
    if (subj == kPassResults) {
      help = Tr::Helptext_PassResultsToAppPart1() + "\n" + Tr::Helptext_PassResultsToAppPart2();
      drop = FileDropEditFieldHelper::Application;
    }
  }
  if (target) target->setToolTip(help);
  if (target != row.objText) row.objText->setToolTip(help);
  row.help = help;

  // The drop helper serves the control on show, when its kind takes files.
  row.objText->setAcceptDrops(false);
  row.objNum->setAcceptDrops(false);
  row.objDate->setAcceptDrops(false);
  row.objPopup->setAcceptDrops(false);
  row.objFileBut->setAcceptDrops(false);
  if (target && drop != FileDropEditFieldHelper::None) {
    row.dropHelper->SetDropType(drop, target);
    row.dropHelper->SetEnabled(true);
  } else {
    row.dropHelper->SetDropType(FileDropEditFieldHelper::None, nullptr);
    row.dropHelper->SetEnabled(false);
  }

  if (mQuietRows) return;
  emit userEntered();
  emit controlsUpdateNeeded();
  SetObjFocus(r);
}

void FindCriteriaRows::valueChanged(Row*) {
  // While rows are built or filled the window's update does nothing, but
  // the change still counts (not for a document's rows made in later turns).
  if (!mQuietRows) emit userChanged();
}

// ------------------------------------------------------------------ rows to criteria

bool FindCriteriaRows::GetSearchDesc(int r, SearchSpecPtr& spec, bool& invalid) const {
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
  auto relativeText = [&row] {
    const int unit = row.objTimeUnit->currentIndex() + 1;
    return "-" + std::to_string(unit) + "#" + row.objNum->text().toStdString();
  };
  switch (item->ObjType()) {
    case kObjText: {
      const QString text = row.objText->text();
      obj = text.toStdString();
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
          value = QStringLiteral(" ");
        }
        break;
      case kObjLabel: value = row.objPopup->currentText(); break;
      default: break;
    }
    if (value.isEmpty()) continue;
    parts.push_back(
        (QString::fromStdString(row.item->SubjName()) + " " + row.verbPop->currentText() + " " + value).trimmed());
    if (!allRows) break;
  }
  QString out;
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
  return mRows.front()->item ? mRows.front()->item->SubjName() : std::string();
}

void FindCriteriaRows::SetRowInvalid(int r, bool invalid) {
  if (r < 0 || r >= int(mRows.size())) return;
  const QString sheet = invalid ? QStringLiteral("QLineEdit { background: #FFE0E0; }") : QString();
  for (BetterEditField* f : {mRows[size_t(r)]->objText, mRows[size_t(r)]->objNum})
    if (f->styleSheet() != sheet) f->setStyleSheet(sheet);
}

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
    case ValueKind::Text: row.objText->setText(QString::fromStdString(spec.ObjText())); break;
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

// ------------------------------------------------------------------ scrolling and help

void FindCriteriaRows::UpdateScrollbar() {
  QWidget* w = win();
  if (!mScrollBar || !w || w == this) return;
  const int overflow = mMaxHeight - w->height();
  if (overflow > 1) {
    const QWidget* box = parentWidget() && parentWidget() != w ? parentWidget() : this;
    const int boxTop = box->mapTo(w, QPoint(0, 0)).y();
    const int boxHeight = box->height();
    const int barWidth = 16;
    mScrollBar->setGeometry(w->width() - barWidth, boxTop, barWidth, boxHeight);
    mScrollBar->setPageStep(boxHeight);
    mScrollBar->setMaximum(overflow);
    mScrollBar->show();
    mScrollBar->raise();
  } else {
    // Nothing left to scroll: the rows go back to their places (a bar
    // hidden at a scrolled value would keep the first rows out of sight).
    mScrollBar->setMaximum(0);
    mScrollBar->hide();
  }
}

void FindCriteriaRows::setScrollValue(int value) {
  if (value == mScrollPos) return;
  mScrollPos = value;
  updateContentGeometry();
}

void FindCriteriaRows::GotInputFocus(int r) {
  if (r < 0 || r >= int(mRows.size())) return;
  if (mScrollBar && !mScrollBar->isHidden()) {
    const int offset = mRows[size_t(r)]->objText->y() - mRows[0]->objText->y();
    const int span = mScrollBar->height() - kPitch;
    const int value = mScrollBar->value();
    if (offset < value) {
      mScrollBar->setValue(offset);
    } else if (value + span < offset) {
      const int wanted = offset - span;
      mScrollBar->setValue(int(((wanted + kPitch - 1) / kPitch) * kPitch));
    }
  }
  UpdateHelpLabel(r);
}

void FindCriteriaRows::UpdateHelpLabel(int r) {
  if (r < 0) r = mLastChoiceIdx;
  if (r > ChoiceMaxIdx()) return;
  mLastChoiceIdx = r;
  const QString help = mRows[size_t(r)]->help;
  if (help != mHelp) {
    mHelp = help;
    emit helpChanged();
  }
}

bool FindCriteriaRows::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == this || watched == mContent) && event->type() == QEvent::Wheel) {
    auto* e = static_cast<QWheelEvent*>(event);
    const int dy = e->pixelDelta().y() != 0 ? e->pixelDelta().y() : e->angleDelta().y() / 4;
    if (mScrollBar && !mScrollBar->isHidden() && dy != 0) {
      mScrollBar->setValue(std::clamp(mScrollBar->value() - dy, 0, mScrollBar->maximum()));
      e->accept();
      return true;
    }
    return false;
  }
  if (event->type() == QEvent::FocusIn) {
    const int r = RowOf(qobject_cast<QWidget*>(watched));
    if (r >= 0) GotInputFocus(r);
  } else if (event->type() == QEvent::KeyPress) {
    const int r = RowOf(qobject_cast<QWidget*>(watched));
    if (r >= 0 && watched == mRows[size_t(r)]->objDate) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        emit returnPressed();
        return true;
      }
    }
  }
  return CriteriaRows::eventFilter(watched, event);
}
