// The criteria rows' controls: the area and its content, the row factory
// (a row's controls and their events), the rows' places and widths, finding
// a row by its control, and the scrolling, the focus's row and the help line.
#include "windows/find/FindCriteriaRows.h"

#include <QDate>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "ui/BetterEditField.h"
#include "ui/ControlGeometry.h"
#include "ui/CustomButton.h"
#include "ui/EinhugurDatePicker.h"
#include "ui/FileButton.h"
#include "ui/FileDropEditFieldHelper.h"
#include "ui/FlowBetterPopupMenu.h"
#include "ui/FlowLayouter.h"
#include "ui/RemappingFlowPopupMenu.h"
#include "ui/WindowUtilities.h"
#include "windows/find/FindCriteriaRowsInternal.h"

using namespace SearchCriteria;
using namespace FindCriteriaRowsDetail;

namespace {

// Designed places inside the rows area (row 0; row r lies a pitch * r
// lower). At a larger font the controls' heights and the pitch grow, the
// tops stay.
constexpr int kLayouterLeft = 26, kLayouterTop = 4, kLayouterHeight = 15;
constexpr int kRemoveLeft = 6, kRemoveTop = 12;
constexpr int kCtrlTop = 9;
// A text field lies this much lower than the pop-ups, its bottom level with theirs at the designed font.
constexpr int kFieldDrop = 2;
constexpr int kSubjLeft = 27, kSubjWidth = 154;
constexpr int kVerbLeft = 187, kVerbWidth = 150;
constexpr int kValueLeft = 344;
constexpr int kNumWidth = 32, kUnitLeft = 380, kUnitWidth = 91;
constexpr int kDateWidth = 110;
constexpr int kPopupWidth = 127;
// The text field's designed width, some 20 characters of the designed font.
constexpr int kTextWidth = 127, kTextChars = 20;
// Right-locked value controls keep this distance to the area's right edge;
// the row container ends kLayouterRightGap further right.
constexpr int kRightMargin = 9;
constexpr int kLayouterRightGap = 7;
// A row's box: a pitch high, from this far below the row's top, so that the
// boxes of neighbouring rows never overlap and every control lies inside its
// own row's box.
constexpr int kBoxTop = 2;

// The date picker's width: as designed, or what its date needs in its font.
int dateWidth(const QWidget* date) { return std::max(kDateWidth, date->sizeHint().width()); }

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

}  // namespace

// ------------------------------------------------------------------ making rows

FindCriteriaRows::FindCriteriaRows(QWidget* parent) : CriteriaRows(parent) {
  setObjectName("choicesCanvas");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  mContent = new QWidget(this);
  mContent->setObjectName("choicesContent");
  mContent->setGeometry(0, 0, 480, kOneRowHeight);
  installEventFilter(this);
  mContent->installEventFilter(this);
  mRows.push_back(makeRow());
  fitHeightsToFonts(*mRows[0]);
  setMinimumHeight(mOneRowHeight);
  resize(480, mOneRowHeight);
  placeRow(*mRows[0], 0, false);
  mRows[0]->box->show();
  updateContentGeometry();
  mBuildTimer.setSingleShot(true);
  mBuildTimer.setInterval(0);
  connect(&mBuildTimer, &QTimer::timeout, this, [this] { buildSlice(); });
}

FindCriteriaRows::~FindCriteriaRows() = default;

const QString& FindCriteriaRows::subjectFlowText() const {
  if (mSubjectFlowText.isEmpty()) {
    QStringList names;
    for (const std::string& n : SplitList(SubjectNames())) names << QString::fromStdString(n);
    mSubjectFlowText = names.join('\n');
  }
  return mSubjectFlowText;
}

const QString& FindCriteriaRows::verbFlowText() const {
  if (mVerbFlowText.isEmpty()) {
    QStringList verbs;
    for (const Item* item : AllChoices())
      for (const std::string& v : item->VerbNames()) verbs << QString::fromStdString(v).trimmed();
    mVerbFlowText = verbs.join('\n');
  }
  return mVerbFlowText;
}

// The row controls' height, the pitch and the one-row height, from the
// fonts the window's preferences give row 0's controls: the designed 24, 32
// and 40 at the designed font; where a pop-up's or a field's line and frame
// need more, every control gets that (a field 2 more, as designed: it is
// switched to its own height, its bottom level with the pop-ups') and the
// pitch keeps the designed 8 pixels between rows.
void FindCriteriaRows::fitHeightsToFonts(Row& r) {
  if (QWidget* w = win(); w && w != this) UITools::SetTextFontsFromPrefs(w, controlsOf(r));
  mFieldHeight = UITools::FontFitHeight(r.objText, 22);
  mCtrlHeight = std::max({24, UITools::FontFitHeight(r.subjPop, 24), mFieldHeight + kFieldDrop});
  // The count field holds three digits, as designed.
  const int frame = r.objNum->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, r.objNum);
  mNumWidth = std::max(kNumWidth, r.objNum->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 2 * frame + 4);
  mPitch = kPitch + (mCtrlHeight - 24);
  mOneRowHeight = kOneRowHeight + (mPitch - kPitch);
  // The first row's box was made before the pitch was known.
  for (const Band& b : mBands) b.widget->resize(b.widget->width(), mPitch * b.rows + kBoxTop);
  r.box->setGeometry(0, kBoxTop, mContent->width(), mPitch);
  mContent->resize(mContent->width(), mOneRowHeight);
}

// The band a new row (after the last) goes into: the last one while it has
// room, else a new one.
QWidget* FindCriteriaRows::bandForNewRow() {
  if (mBands.empty() || mBands.back().rows >= kBandRows) {
    auto* band = new QWidget(mContent);
    band->setObjectName("choiceBand");
    band->setGeometry(0, mPitch * int(mRows.size()), mContent->width(), kBoxTop);
    band->show();
    mBands.push_back({band, 0});
  }
  Band& b = mBands.back();
  ++b.rows;
  b.widget->resize(mContent->width(), mPitch * b.rows + kBoxTop);
  return b.widget;
}

int FindCriteriaRows::rowTop(int r) const {
  const QWidget* box = mRows[size_t(r)]->box;
  return box->parentWidget()->y() + box->y() - kBoxTop;
}

std::unique_ptr<FindCriteriaRows::Row> FindCriteriaRows::makeRow() {
  auto row = std::make_unique<Row>();
  Row* r = row.get();
  QWidget* band = bandForNewRow();
  // The box stays hidden while its controls are made and shown in it: none
  // of them shows on its own (each show in a visible parent has the toolkit
  // look for the widget under the pointer); the box shows once.
  r->box = new QWidget(band);
  r->box->setObjectName("choiceRow");
  r->box->hide();
  r->box->setGeometry(0, band->height() - mPitch, mContent->width(), mPitch);
  QWidget* p = r->box;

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
  r->subjPop->FlowText = [this] { return subjectFlowText(); };

  r->verbPop = new RemappingFlowPopupMenu(p);
  r->verbPop->setObjectName("verbPop");
  r->verbPop->FlowText = [this] { return verbFlowText(); };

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
  // Their wheel is the rows' (eventFilter).
  r->subjPop->installEventFilter(this);
  r->verbPop->installEventFilter(this);

  r->dropHelper = new FileDropEditFieldHelper(p);
  r->dropHelper->SetEnabled(false);

  for (QWidget* w :
       {static_cast<QWidget*>(r->objText), static_cast<QWidget*>(r->objFileBut), static_cast<QWidget*>(r->objNum),
        static_cast<QWidget*>(r->objTimeUnit), static_cast<QWidget*>(r->objPopup)}) {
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
    // Row 0, wider than designed: the window widens with it for good, and
    // so much more that the value field (which reaches the right edge again
    // once the row has its width) holds as many characters as at the
    // designed font. Never past its screen: there the row's pop-ups give
    // way (giveWay).
    if (indexOf(r) != 0) return;
    const int want = std::max(kTextWidth, kTextChars * r->objText->fontMetrics().averageCharWidth());
    const int room = mContent->width() - kRightMargin - r->objText->x();
    delta = std::max(delta, want - room);
    if (delta <= 0) return;
    QWidget* w = win();
    if (!w || w == this) return;
    const int width = std::min(w->width() + delta, WindowUtilities::RoomOnScreen(w).width());
    if (width <= w->width()) return;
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

void FindCriteriaRows::placeRow(Row& r, int, bool flow) {
  // In the row's box: its controls' places are those of row 0, kBoxTop higher.
  const int dy = -kBoxTop;
  const int right = mContent->width() - kRightMargin;
  r.layouter->setGeometry(kLayouterLeft, kLayouterTop + dy, right + kLayouterRightGap - kLayouterLeft, kLayouterHeight);
  const int h = mCtrlHeight;
  r.removeBut->setGeometry(kRemoveLeft, kRemoveTop + (h - 24) / 2 + dy, 16, 16);
  r.subjPop->setGeometry(kSubjLeft, kCtrlTop + dy, kSubjWidth, h);
  r.verbPop->setGeometry(kVerbLeft, kCtrlTop + dy, kVerbWidth, h);
  // The fields as their fonts switch them (2 px lower, their own height;
  // an enlarged one then 2 px higher again).
  const int fieldTop = kCtrlTop + kFieldDrop + dy;
  if (r.objDate) r.objDate->setGeometry(kValueLeft, fieldTop, dateWidth(r.objDate), mFieldHeight);
  r.objText->setGeometry(kValueLeft, fieldTop, std::max(40, right - kValueLeft), mFieldHeight);
  r.objFileBut->setGeometry(kValueLeft, kCtrlTop + dy, std::max(40, right - kValueLeft), h);
  r.objNum->setGeometry(kValueLeft, fieldTop, mNumWidth, mFieldHeight);
  if (App::Prefs().GetBool(PrefKey::EnlargeInputHeight, false))
    for (QWidget* f :
         {static_cast<QWidget*>(r.objText), static_cast<QWidget*>(r.objNum), static_cast<QWidget*>(r.objDate)})
      UITools::SwitchControlHeight(f, mFieldHeight, mFieldHeight + 4, true);
  r.objTimeUnit->setGeometry(kUnitLeft + (mNumWidth - kNumWidth), kCtrlTop + dy, kUnitWidth, h);
  r.objPopup->setGeometry(kValueLeft, kCtrlTop + dy, kPopupWidth, h);
  // The row is laid out for its texts; the text field and the application
  // button then reach the right edge again.
  if (flow) {
    const std::vector<QWidget*> own = controlsOf(r);
    r.layouter->ApplyFlowLayoutAmong(r.box, QList<QWidget*>(own.begin(), own.end()));
    noteLaidOut(r);
  }
  fitWidth(r);
}

// The count field at its width and the unit pop-up after it, as placeRow
// puts them: a row laid out for its texts from where it stands starts from
// them, not from where giveWay narrowed the field to at its designed places.
void FindCriteriaRows::countBack(Row& r) {
  r.objNum->resize(mNumWidth, r.objNum->height());
  r.objTimeUnit->move(kUnitLeft + (mNumWidth - kNumWidth), r.objTimeUnit->y());
}

void FindCriteriaRows::noteLaidOut(Row& r) {
  r.laidOut.clear();
  r.given.clear();
  for (QWidget* w : controlsOf(r))
    if (w && w != r.layouter && w != r.removeBut) r.laidOut.emplace_back(w, QPoint(w->x(), w->width()));
}

// A row narrower than its controls laid out for their texts: the subject
// and verb pop-ups give way, down to their designed widths (their texts then
// cut at the right), then the count field, down to its designed width, so
// that the value field keeps a readable least of some ten characters; the
// controls after them move left with them. A row
// wide enough has its laid-out places back.
void FindCriteriaRows::giveWay(Row& r, int right) {
  // The fields that reach the right edge take their widths from fitWidth.
  auto stretches = [&r](const QWidget* c) { return c == r.objText || c == r.objFileBut; };
  bool relaid = r.laidOut.empty();
  for (const auto& [c, p] : r.given) relaid = relaid || c->x() != p.x() || (!stretches(c) && c->width() != p.y());
  if (relaid) noteLaidOut(r);
  auto laid = [&r](const QWidget* w) {
    for (const auto& [c, p] : r.laidOut)
      if (c == w) return p;
    return QPoint(w->x(), w->width());
  };
  const QPoint subj = laid(r.subjPop), verb = laid(r.verbPop), text = laid(r.objText), num = laid(r.objNum);
  int need = text.x() + 10 * r.objText->fontMetrics().averageCharWidth() + 12;
  for (const auto& [c, p] : r.laidOut)
    if (!stretches(c)) need = std::max(need, p.x() + p.y());  // the value controls shown later too
  const int over = need - right;
  r.given.clear();
  int subjCut = 0, verbCut = 0, numCut = 0;
  if (over > 0) {
    const int subjSpare = std::max(0, subj.y() - kSubjWidth), verbSpare = std::max(0, verb.y() - kVerbWidth);
    const int take = std::min(over, subjSpare + verbSpare);
    if (take > 0) {
      subjCut = int(qint64(take) * subjSpare / (subjSpare + verbSpare));
      verbCut = take - subjCut;
    }
    // Then the count field, down to its designed width.
    numCut = std::min(over - take, std::max(0, num.y() - kNumWidth));
  }
  for (const auto& [c, p] : r.laidOut) {
    int left = p.x(), width = p.y();
    if (c == r.subjPop) width -= subjCut;
    if (p.x() >= subj.x() + subj.y()) left -= subjCut;
    if (c == r.verbPop) width -= verbCut;
    if (p.x() >= verb.x() + verb.y()) left -= verbCut;
    if (c == r.objNum) width -= numCut;
    if (p.x() >= num.x() + num.y()) left -= numCut;
    if (c->x() != left || c->width() != width) c->setGeometry(left, c->y(), width, c->height());
    r.given.emplace_back(c, QPoint(left, width));
  }
}

void FindCriteriaRows::fitWidth(Row& r) {
  const int right = mContent->width() - kRightMargin;
  giveWay(r, right);
  for (QWidget* w : {static_cast<QWidget*>(r.objText), static_cast<QWidget*>(r.objFileBut)})
    w->resize(std::max(40, right - w->x()), w->height());
  r.layouter->resize(std::max(10, right + kLayouterRightGap - r.layouter->x()), r.layouter->height());
}

void FindCriteriaRows::layoutWidths() {
  const int width = mContent->width();
  for (const Band& b : mBands) b.widget->resize(width, b.widget->height());
  for (auto& rp : mRows) {
    rp->box->resize(width, rp->box->height());
    fitWidth(*rp);
  }
}

void FindCriteriaRows::updateContentGeometry() {
  const int needed = mPitch * int(mRows.size()) + (mOneRowHeight - mPitch);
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
    if (!o) continue;
    if (auto* w = qobject_cast<QWidget*>(o)) {
      w->removeEventFilter(this);
      w->hide();
    }
    o->disconnect(this);
    o->deleteLater();
  }
  r.box->hide();
  r.box->deleteLater();
}

int FindCriteriaRows::indexOf(const Row* row) const {
  for (size_t i = 0; i < mRows.size(); ++i)
    if (mRows[i].get() == row) return int(i);
  return -1;
}

int FindCriteriaRows::RowOf(const QWidget* control) const {
  // The control's way up meets its row's box (the box itself is no control).
  const QWidget* box = nullptr;
  for (const QWidget* w = control; w && w != mContent; w = w->parentWidget()) {
    const QWidget* up = w->parentWidget();
    if (up && up->parentWidget() && up->parentWidget()->parentWidget() == mContent) {
      box = up;
      break;
    }
  }
  if (!box) return -1;
  for (size_t i = 0; i < mRows.size(); ++i)
    if (mRows[i]->box == box) return int(i);
  return -1;
}

std::vector<QWidget*> FindCriteriaRows::controlsOf(const Row& r) {
  return {r.layouter, r.removeBut, r.subjPop,     r.verbPop,    r.objText,
          r.objPopup, r.objNum,    r.objTimeUnit, r.objFileBut, r.objDate};
}

// A row's date picker, made the first time the row shows a date (most rows
// never do; the picker is the dearest of a row's controls). It takes the
// place and the Tab position it would have had made with the row: first of
// the value controls, which all share one left edge, right after the verb.
EinhugurDatePicker* FindCriteriaRows::dateOf(Row& r) {
  if (r.objDate) return r.objDate;
  Suppress guard(this);
  auto* date = new EinhugurDatePicker(r.box);
  date->setObjectName("objDate");
  date->setDate(QDate(kUnsetYear, 1, 1));
  date->hide();
  date->installEventFilter(this);
  if (QWidget* w = win(); w && w != this) UITools::SetTextFontsFromPrefs(w, {date});
  const int width = dateWidth(date);
  date->setGeometry(r.objText->x(), kCtrlTop + kFieldDrop - kBoxTop, width, mFieldHeight);
  if (App::Prefs().GetBool(PrefKey::EnlargeInputHeight, false))
    UITools::SwitchControlHeight(date, mFieldHeight, mFieldHeight + 4, true);
  // Laid out where the text field was laid out, it gives way with it.
  for (const auto& [c, p] : r.laidOut)
    if (c == r.objText) {
      r.laidOut.emplace_back(date, QPoint(p.x(), width));
      r.given.emplace_back(date, QPoint(date->x(), width));
      break;
    }
  QWidget::setTabOrder(r.verbPop, date);
  Row* row = &r;
  connect(date, &EinhugurDatePicker::ValueChanged, this, [this, row] { valueChanged(row); });
  r.objDate = date;
  return date;
}

BetterEditField* FindCriteriaRows::objText(int r) const { return mRows.at(size_t(r))->objText; }

QWidget* FindCriteriaRows::LastTabStop() const { return mRows.back()->objPopup; }

bool FindCriteriaRows::animations() const { return App::Prefs().GetBool(PrefKey::Animations, true); }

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
    const int offset = rowTop(r) - rowTop(0);
    const int span = mScrollBar->height() - mPitch;
    const int value = mScrollBar->value();
    if (offset < value) {
      mScrollBar->setValue(offset);
    } else if (value + span < offset) {
      const int wanted = offset - span;
      mScrollBar->setValue(int(((wanted + mPitch - 1) / mPitch) * mPitch));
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

// The wheel while the rows scroll: about a row per notch of a wheel (a
// notch is 120 in eighths of a degree), or the pixels a touchpad reports;
// never above the first row or below the last. Not taken while the rows do
// not scroll.
bool FindCriteriaRows::wheel(QWheelEvent* e) {
  const int dy = e->pixelDelta().y() != 0 ? e->pixelDelta().y() : e->angleDelta().y() * mPitch / 120;
  if (!mScrollBar || mScrollBar->isHidden() || dy == 0) {
    e->ignore();
    return false;
  }
  mScrollBar->setValue(std::clamp(mScrollBar->value() - dy, 0, mScrollBar->maximum()));
  e->accept();
  return true;
}

bool FindCriteriaRows::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* e = static_cast<QWheelEvent*>(event);
    if (watched == this || watched == mContent || watched == mScrollBar) return wheel(e);
    // Over a row's control the wheel is the rows': a pop-up or the date
    // picker never changes its value under a pointer that scrolls past it.
    // Not taken here, it goes on to the rows (and past them, unscrolled).
    if (RowOf(qobject_cast<QWidget*>(watched)) >= 0) {
      e->ignore();
      return true;
    }
  }
  if (event->type() == QEvent::FocusIn) {
    // The value controls' focus; the subject and verb pop-ups' is not the rows'.
    const int r = RowOf(qobject_cast<QWidget*>(watched));
    if (r >= 0 && watched != mRows[size_t(r)]->subjPop && watched != mRows[size_t(r)]->verbPop) GotInputFocus(r);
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
