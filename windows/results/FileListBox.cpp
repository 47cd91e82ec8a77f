// FileListBox: construction, columns and sorting, the header gestures, the
// column preferences, rows and the saved state. Keys, clicks, the multiple
// selection and the result-view contract are in FileListBoxInput.cpp,
// painting and help tags in FileListPainting.cpp.
#include "windows/results/FileListBox.h"

#include <pthread.h>

#include <span>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStringList>
#include <QThreadPool>
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <utility>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/SmartPreferences.h"
#include "results/ColumnAccessors.h"
#include "results/FoundItem.h"
#include "results/SizeText.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "windows/results/ItemActions.h"
#include "windows/results/ItemRows.h"
#include "windows/results/ListActions.h"
#include "windows/results/HeaderGestures.h"
#include "windows/results/ViewCellRef.h"

namespace {

constexpr int kMinColumnWidth = 30;

QString joined(const std::vector<std::string>& types) {
  QStringList l;
  for (const std::string& t : types) l << QString::fromStdString(t);
  return l.join(',');
}

// Text comparison: dictionary order first, then the bytes, so the order is
// total.
int compareText(const std::string& a, const std::string& b) {
  const int c = QString::localeAwareCompare(QString::fromUtf8(a.data(), qsizetype(a.size())),
                                            QString::fromUtf8(b.data(), qsizetype(b.size())));
  if (c != 0) return c < 0 ? -1 : 1;
  const int d = a.compare(b);
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- header widget

ColumnHeader::ColumnHeader(FileListBox* list) : QHeaderView(Qt::Horizontal, list), mList(list) {
  setSectionsMovable(false);
  setSectionsClickable(false);
  setHighlightSections(false);
  setStretchLastSection(false);
  setSectionResizeMode(QHeaderView::Fixed);
  setSortIndicatorShown(true);
  setMouseTracking(true);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ColumnHeader::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  mList->HeaderMouseDown(p.x(), p.y(), e->button(), e->modifiers());
  e->accept();
}

void ColumnHeader::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (e->buttons() & Qt::LeftButton) {
    mList->HeaderMouseDrag(p.x(), p.y(), int(e->globalPosition().x()));
  } else {
    // The border zones show the resize cursor.
    mList->mCurrentX = p.x();
    int rc = -1;
    const bool move = HeaderGestures::CanMoveColumn(mList->mWidths.Actual(), mList->HoverColumn(), p.x(), true, rc);
    if (!move && rc >= 0)
      setCursor(Qt::SplitHCursor);
    else
      unsetCursor();
  }
  e->accept();
}

void ColumnHeader::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (e->button() == Qt::LeftButton) mList->HeaderMouseUp(p.x(), p.y());
  e->accept();
}

// A second click is another press (a quick second click sorts again).
void ColumnHeader::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

bool ColumnHeader::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ContextMenu) return true;  // the press handled it
  return QHeaderView::viewportEvent(e);
}

// ---------------------------------------------------------------- construction

// A long opening: its folder row, where its next rows go, what makes them.
struct FileListBox::Opening {
  QPersistentModelIndex parent;
  int insertAt = 0;
  RowProducer produce;
  bool queued = false;  // made in a batch, its first slice still to run
};

FileListBox::FileListBox(Kind kind, QWidget* parent) : QTableView(parent), mKind(kind) {
  mModel = new FileListModel(this, this);
  mHeader = new ColumnHeader(this);
  setHorizontalHeader(mHeader);
  setModel(mModel);
  // The headers show no selection (the column header is not clickable, the
  // row header hidden), yet Qt's header asks the list's selection, range by
  // range, about each column it paints: milliseconds a paint with ten
  // thousand ranges selected. They get a selection of their own that stays
  // empty.
  auto* noSelection = new QItemSelectionModel(mModel, this);
  mHeader->setSelectionModel(noSelection);
  verticalHeader()->setSelectionModel(noSelection);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(8);
  verticalHeader()->setDefaultSectionSize(mRowHeight);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(kind == Kind::Path ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  // Files dragged over the list reach it (a folder row under them is
  // highlighted), but the list takes no drop.
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setTabKeyNavigation(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  mHeader->setVisible(kind != Kind::Path);
  setItemDelegate(createDelegate());
  mListState = std::make_unique<ListBoxState>(this);

  mDoubleClickTimer.setSingleShot(true);
  mDoubleClickTimer.setInterval(500);
  connect(&mDoubleClickTimer, &QTimer::timeout, this, [this] { selectLastClickedRow(); });
  mGotFocusTimer.setSingleShot(true);
  mGotFocusTimer.setInterval(0);
  connect(&mGotFocusTimer, &QTimer::timeout, this, [this] { mJustGotFocus = false; });
  mSettleTimer.setSingleShot(true);
  mSettleTimer.setInterval(0);
  connect(&mSettleTimer, &QTimer::timeout, this, [this] { settleSelection(); });
  mFixTimer.setSingleShot(true);
  mFixTimer.setInterval(0);
  connect(&mFixTimer, &QTimer::timeout, this, [this] { FixColumnWidthsNow(); });
  mPrefsSaveTimer.setSingleShot(true);
  mPrefsSaveTimer.setInterval(300);
  connect(&mPrefsSaveTimer, &QTimer::timeout, this, [this] { PrefsSave(); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChangedNow(); });
  // The selection's known runs go with any change of the rows or columns
  // (Qt's selection follows them on its own, without a signal).
  connect(mModel, &QAbstractItemModel::rowsInserted, this, [this] { forgetRuns(); });
  connect(mModel, &QAbstractItemModel::rowsRemoved, this, [this] { forgetRuns(); });
  connect(mModel, &QAbstractItemModel::rowsMoved, this, [this] { forgetRuns(); });
  connect(mModel, &QAbstractItemModel::columnsInserted, this, [this] { forgetRuns(); });
  connect(mModel, &QAbstractItemModel::columnsRemoved, this, [this] { forgetRuns(); });
  connect(mModel, &QAbstractItemModel::columnsMoved, this, [this] { forgetRuns(); });
  connect(mModel, &QAbstractItemModel::layoutChanged, this, [this] { forgetRuns(); });
  connect(mModel, &QAbstractItemModel::modelReset, this, [this] { forgetRuns(); });

  mDragCanvas = new QLabel(this);
  mDragCanvas->setAttribute(Qt::WA_TransparentForMouseEvents);
  mDragCanvas->hide();

  // Opening: every column at least 30 pixels, default widths, no directions.
  resetColWidths();
  mState.sortDirForType.clear();
  bindMenuCommands();

  // Long openings follow the rows others insert and remove; a refill or a
  // re-sort ends them.
  mSliceTimer.setSingleShot(true);
  mSliceTimer.setInterval(0);
  connect(&mSliceTimer, &QTimer::timeout, this, [this] { runSlices(0); });
  connect(mModel, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { openingRowsInserted(first, last); });
  connect(mModel, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) { openingRowsRemoved(first, last); });
  connect(mModel, &QAbstractItemModel::modelReset, this, [this] { CancelOpenings(); });
  // A flat fill's last rows are in: what waited for them runs.
  connect(mModel, &FileListModel::GrowthDone, this, [this] {
    if (mOpenings.empty()) openingsEnded();
  });
  // A re-sort ends the openings short: what waits for them runs with the
  // rows that are in.
  connect(mModel, &QAbstractItemModel::layoutChanged, this, [this] {
    // Rows of closed folders going in one change are no re-sort: the
    // openings follow them.
    if (const FileListModel::RowRanges* gone = mModel->RangesBeingRemoved()) {
      openingRangesRemoved(*gone);
      return;
    }
    mSliceTimer.stop();
    releaseOpenings(std::exchange(mOpenings, {}));
    settleIntent();
    openingsEndedLater();
  });
}

FileListBox::~FileListBox() {
  CancelOpenings();
  mFixTimer.stop();
  mDoubleClickTimer.stop();
  mPrefsSaveTimer.stop();
  DetachHandle();
}

void FileListBox::SetCellOwner(const ResultsController* owner) {
  mCellRef = std::make_shared<ViewCellRef>(this, owner);
  mModel->SetCellRef(mCellRef.get());
}

void FileListBox::SetIntermediateColor(const QColor& c) {
  if (c == mIntermediateColor) return;
  mIntermediateColor = c;
  viewport()->update();
}

void FileListBox::SetDefaultRowHeight(int h) {
  mRowHeight = std::max(10, h);
  verticalHeader()->setDefaultSectionSize(mRowHeight);
  viewport()->update();
}

void FileListBox::SetFirstColumnOffset(int offset) {
  mFirstColumnOffset = std::max(0, offset);
  viewport()->update();
}

void FileListBox::Open() {
  mOpened = true;
  if (!mState.contentTypes.empty()) SetColumnTypes(joined(mState.contentTypes));
}

void FileListBox::Cancel() {
  mClosing = true;
  mModel->StopGrowing();
  CancelOpenings();
  settleIntent();
  mFixTimer.stop();
  mDoubleClickTimer.stop();
  if (mPrefsSaveTimer.isActive()) {
    mPrefsSaveTimer.stop();
    PrefsSave();
  }
}

// ---------------------------------------------------------------- columns

void FileListBox::resetColWidths() {
  mFittedDefaults = FittedDefaultWidths(font());
  mState.widthForType = mFittedDefaults;
  mPrivateColTypesBackup.clear();
}

std::map<std::string, QString> FileListBox::FittedDefaultWidths(const QFont& font) {
  // The default widths are points of a small system font; the list's font
  // here is often larger. A date and a size must show whole: the fixed
  // columns widen by what the longest date needs, and the date and size
  // columns to at least the room of their longest text (the cell's margins
  // of the painting added).
  const QFontMetrics fm(font);
  constexpr int kMargins = 10;
  int date = 0;
  for (int month = 1; month <= 12; ++month) {
    const QDateTime when(QDate(2026, month, 28), QTime(23, 58, 58));
    const std::string text = FoundItem::dateToString(MacFS::UTCDateTime::FromUnix(when.toSecsSinceEpoch(), 0));
    date = std::max(date, fm.horizontalAdvance(QString::fromStdString(text)) + kMargins);
  }
  int size = 0;
  const int64_t unit = SizeText::EffectiveUnit(Config::DefaultK());
  for (int64_t bytes : {int64_t(999), 999 * unit, 999 * unit * unit, 999 * unit * unit * unit})
    size = std::max(size, fm.horizontalAdvance(
                              QString::fromStdString(SizeText::Scaled(bytes - 1, unit, SizeText::CatalogUnits()))) +
                              kMargins);
  const double grow = std::max(1.0, date / ColumnWidthModel::Value(ColumnTypes::DefaultWidth("modified")));
  std::map<std::string, QString> widths;
  for (const std::string& t : ColumnTypes::Keys()) {
    const QString designed = ColumnTypes::DefaultWidth(t);
    if (ColumnWidthModel::IsProportional(designed)) {
      widths[t] = designed;
      continue;
    }
    int w = int(std::lround(ColumnWidthModel::Value(designed) * grow));
    if (t == "modified" || t == "created") w = std::max(w, date);
    if (t == "size") w = std::max(w, size);
    widths[t] = QString::number(w);
  }
  return widths;
}

void FileListBox::changeEvent(QEvent* e) {
  QTableView::changeEvent(e);
  if (e->type() != QEvent::FontChange || mClosing) return;
  // Widths the user has not changed follow the font: the defaults fitted to
  // the old font are fitted again, all others stay.
  std::map<std::string, QString> fitted = FittedDefaultWidths(font());
  if (fitted == mFittedDefaults) return;
  if (mPrivateColTypesBackup.empty()) {
    // No columns set up yet: only the remembered widths.
    for (auto& [type, width] : mState.widthForType)
      if (width == mFittedDefaults[type]) width = fitted[type];
    mFittedDefaults = std::move(fitted);
    return;
  }
  bool shownAsFitted = true;
  for (size_t i = 0; shownAsFitted && i < mPrivateColTypesBackup.size(); ++i)
    shownAsFitted =
        int(i) < mWidths.ColumnCount() && mWidths.At(int(i)).expression == mFittedDefaults[mPrivateColTypesBackup[i]];
  if (shownAsFitted) ResetColumnWidths();
}

void FileListBox::SetColumnTypes(const QString& types, const std::string& newType) {
  const int capacity = mKind == Kind::Path ? 1 : 8;
  QStringList entries = types.split(',');
  while (entries.size() > capacity) entries.removeLast();

  // Remember the present widths and directions under the types they belong to.
  if (!mPrivateColTypesBackup.empty()) {
    for (size_t i = 0; i < mPrivateColTypesBackup.size(); ++i) {
      if (int(i) < mWidths.ColumnCount())
        mState.widthForType[mPrivateColTypesBackup[i]] = mWidths.At(int(i)).expression;
      if (i < mColSortDir.size()) mState.sortDirForType[mPrivateColTypesBackup[i]] = mColSortDir[i];
    }
    if (!newType.empty() && ColumnWidthModel::IsProportional(mState.WidthOf(newType))) {
      const double name = ColumnWidthModel::Value(mState.WidthOf("name"));
      if (name > 0)
        mState.widthForType[newType] = ColumnWidthModel::Str(name) + "*";
      else
        resetColWidths();
    }
  }

  std::vector<std::string> t;
  for (const QString& e : entries) {
    const QString s = e.trimmed();
    if (!s.isEmpty()) t.push_back(s.toStdString());
  }
  for (size_t i = 1; i < t.size(); ++i)
    if (t[i] == "name") {
      t.erase(t.begin() + long(i));
      break;
    }
  if (t.empty() || t.front() != "name") t.insert(t.begin(), "name");
  if (int(t.size()) > capacity) t.resize(size_t(capacity));
  mState.contentTypes = t;
  std::erase_if(mState.sortedColTypeOrder,
                [&](const std::string& s) { return std::find(t.begin(), t.end(), s) == t.end(); });
  if (!mOpened) return;

  // Set the columns up.
  mModel->SetColumnTypes(t);
  std::vector<ColumnWidthModel::Column> cols;
  mColSortDir.clear();
  for (const std::string& type : t) {
    auto w = mState.widthForType.find(type);
    cols.push_back({w != mState.widthForType.end() ? w->second : QStringLiteral("*"), kMinColumnWidth, 0});
    auto d = mState.sortDirForType.find(type);
    mColSortDir.push_back(d != mState.sortDirForType.end() ? d->second : defaultSortDirectionForColumnType(type));
  }
  mWidths.SetColumns(std::move(cols));
  mPrivateColTypesBackup = t;
  applyWidths();
  FixColumnWidths(true);
  viewport()->update();
  SortNow();
  PrefsSave();
}

std::string FileListBox::ContentType(int column) const {
  if (column < 0 || column >= int(mState.contentTypes.size())) return std::string();
  return mState.contentTypes[size_t(column)];
}

bool FileListBox::IsColumnShown(const std::string& type) const {
  return std::find(mState.contentTypes.begin(), mState.contentTypes.end(), type) != mState.contentTypes.end();
}

void FileListBox::toggleColumn(const std::string& type) {
  std::vector<std::string> t = mState.contentTypes;
  std::string added;
  auto it = std::find(t.begin(), t.end(), type);
  if (it != t.end()) {
    t.erase(it);
  } else {
    if (mInsertionColumn >= 0 && mInsertionColumn + 1 <= int(t.size()))
      t.insert(t.begin() + mInsertionColumn + 1, type);
    else
      t.push_back(type);
    added = type;
  }
  SetColumnTypes(joined(t), added);
  if (ColumnsChangedHandler) ColumnsChangedHandler();
}

void FileListBox::DragReorderColumns(int from, int to) {
  std::vector<std::string> t = mState.contentTypes;
  if (from < 0 || from >= int(t.size())) return;
  const std::string moved = t[size_t(from)];
  t.erase(t.begin() + from);
  to = std::clamp(to, 0, int(t.size()));
  t.insert(t.begin() + to, moved);
  SetColumnTypes(joined(t));
  if (ColumnsChangedHandler) ColumnsChangedHandler();
}

void FileListBox::ResetColumnWidths() {
  resetColWidths();
  SetColumnTypes(joined(mState.contentTypes));
}

int FileListBox::topColumnOfSortOrder() {
  auto& order = mState.sortedColTypeOrder;
  while (!order.empty()) {
    auto it = std::find(mState.contentTypes.begin(), mState.contentTypes.end(), order.front());
    if (it != mState.contentTypes.end()) return int(it - mState.contentTypes.begin());
    order.erase(order.begin());
  }
  return 0;
}

void FileListBox::pushColumnToTopOfSortOrder(int column) {
  if (column < 0 || column == topColumnOfSortOrder() || column > MaxColumn()) return;
  const std::string type = ContentType(column);
  auto& order = mState.sortedColTypeOrder;
  std::erase(order, type);
  order.insert(order.begin(), type);
}

std::vector<std::string> FileListBox::PropertySortOrder() {
  if (mState.sortedColTypeOrder.empty()) {
    const std::string top = ContentType(topColumnOfSortOrder());
    if (!top.empty()) mState.sortedColTypeOrder.push_back(top);
  }
  return mState.sortedColTypeOrder;
}

int FileListBox::SortedColumn() { return topColumnOfSortOrder(); }

bool FileListBox::IsSortedColumn(int column) { return column == topColumnOfSortOrder(); }

int FileListBox::ColumnSortDirection(int column) const {
  return column >= 0 && column < int(mColSortDir.size()) ? mColSortDir[size_t(column)] : 0;
}

void FileListBox::SetColumnSortDirection(int column, int direction) {
  if (column >= 0 && column < int(mColSortDir.size())) mColSortDir[size_t(column)] = direction;
}

bool FileListBox::IsSortedBySize() const {
  return !mState.sortedColTypeOrder.empty() && mState.sortedColTypeOrder.front() == "size";
}

void FileListBox::PressHeader(int column) {
  if (column < 0 || column > MaxColumn()) return;
  const int d = ColumnSortDirection(column);
  const bool sorted = column == SortedColumn();
  SetColumnSortDirection(column,
                         HeaderGestures::ClickedDirection(sorted, d, TripleStateSorting,
                                                          defaultSortDirectionForColumnType(ContentType(column))));
  SortByColumn(column);
}

void FileListBox::SortByColumn(int column) {
  if (mClosing || !mOpened || column < 0 || column > MaxColumn()) return;
  pushColumnToTopOfSortOrder(column);
  mState.sortDirForType[ContentType(column)] = ColumnSortDirection(column);
  SortNow();
}

void FileListBox::SortNow() {
  if (mClosing || !mOpened || mState.contentTypes.empty()) return;
  const int column = SortedColumn();
  const int dir = ColumnSortDirection(column);
  mHeader->setSortIndicator(column, dir < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
  mHeader->setSortIndicatorShown(dir != 0 && mKind != Kind::Path);
  if (SortColumnHandler && SortColumnHandler(column)) return;
  if (mKind == Kind::Flat || mKind == Kind::Path) return;  // rows keep the order they were given
  sortRows();
}

int FileListBox::doCompareRows(const FoundItem& a, const FoundItem& b) const {
  // No order chosen yet: the first column is the sorted one.
  const std::span<const std::string> order =
      !mState.sortedColTypeOrder.empty()
          ? std::span<const std::string>(mState.sortedColTypeOrder)
          : std::span<const std::string>(mState.contentTypes.data(), std::min<size_t>(1, mState.contentTypes.size()));
  for (const std::string& type : order) {
    if (!IsColumnShown(type)) continue;
    FoundItem::SortableResult key = nullptr;
    bool numeric = false;
    if (!ColumnAccessors::GetSortAccessor(type, key, numeric) || !key) continue;
    const FoundItem::SortValue ka = key(const_cast<FoundItem&>(a));
    const FoundItem::SortValue kb = key(const_cast<FoundItem&>(b));
    int r = 0;
    if (numeric && std::holds_alternative<int64_t>(ka) && std::holds_alternative<int64_t>(kb)) {
      const int64_t x = std::get<int64_t>(ka), y = std::get<int64_t>(kb);
      r = x < y ? -1 : x > y ? 1 : 0;
    } else if (std::holds_alternative<std::string>(ka) && std::holds_alternative<std::string>(kb)) {
      r = compareText(std::get<std::string>(ka), std::get<std::string>(kb));
    }
    if (r != 0) return r;
  }
  const auto pa = FoundItem::SortablePath(const_cast<FoundItem&>(a));
  const auto pb = FoundItem::SortablePath(const_cast<FoundItem&>(b));
  const std::string* sa = std::get_if<std::string>(&pa);
  const std::string* sb = std::get_if<std::string>(&pb);
  int d = sa && sb ? sa->compare(*sb) : 0;
  // Items not linked to their folders (no enclosing path known): their own
  // paths, which order by folder whenever the names are equal.
  if (d == 0 && sa && sb && sa->empty() && sb->empty()) d = a.ID().compare(b.ID());
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

std::vector<FileListModel::Row> FileListBox::sortedSiblings(std::vector<FileListModel::Row> rows) const {
  const int dir = ColumnSortDirection(const_cast<FileListBox*>(this)->SortedColumn()) < 0 ? -1 : 1;
  std::stable_sort(rows.begin(), rows.end(), [&](const FileListModel::Row& a, const FileListModel::Row& b) {
    if (!a.d || !b.d || !a.d->item || !b.d->item) return false;
    return dir * doCompareRows(*a.d->item, *b.d->item) < 0;
  });
  return rows;
}

// Siblings are sorted among siblings; every row keeps its children below it.
void FileListBox::sortRows() {
  if (mModel->IsFlat() || mModel->Count() < 2) return;
  if (mKind == Kind::Tree && OpeningInSlices() && mIsComplete && !mRootRows.empty()) {
    refillFromRoots();
    return;
  }
  const std::vector<FileListModel::Row>& rows = mModel->Rows();
  const int dir = ColumnSortDirection(SortedColumn()) < 0 ? -1 : 1;
  // Each node: a row and the range of its descendants.
  std::function<void(int, int, int, std::vector<FileListModel::Row>&)> sortLevel =
      [&](int first, int last, int level, std::vector<FileListModel::Row>& out) {
        std::vector<std::pair<int, int>> kids;  // [start, end) per sibling with its descendants
        for (int r = first; r < last;) {
          int end = r + 1;
          const int indent = rows[size_t(r)].d ? rows[size_t(r)].d->indentLevel : level;
          while (end < last && rows[size_t(end)].d && rows[size_t(end)].d->indentLevel > indent) ++end;
          kids.emplace_back(r, end);
          r = end;
        }
        std::stable_sort(kids.begin(), kids.end(), [&](const auto& x, const auto& y) {
          const auto& a = rows[size_t(x.first)].d;
          const auto& b = rows[size_t(y.first)].d;
          if (!a || !b || !a->item || !b->item) return false;
          return dir * doCompareRows(*a->item, *b->item) < 0;
        });
        for (const auto& [s, e] : kids) {
          out.push_back(rows[size_t(s)]);
          sortLevel(s + 1, e, level + 1, out);
        }
      };
  std::vector<FileListModel::Row> out;
  out.reserve(rows.size());
  sortLevel(0, int(rows.size()), 0, out);
  mModel->Reorder(std::move(out));
}

// ---------------------------------------------------------------- widths

QString FileListBox::WidthExpression(int column) const {
  return column >= 0 && column < mWidths.ColumnCount() ? mWidths.At(column).expression : QString();
}

int FileListBox::ColumnWidthActual(int column) const {
  return column >= 0 && column < mWidths.ColumnCount() ? mWidths.At(column).actual : 0;
}

void FileListBox::applyWidths() {
  if (mWidths.ListWidth() != viewport()->width()) mWidths.SetListWidth(viewport()->width());
  mApplyingWidths = true;
  for (int i = 0; i < mWidths.ColumnCount() && i < mModel->columnCount(); ++i)
    if (mHeader->sectionSize(i) != mWidths.At(i).actual) mHeader->resizeSection(i, mWidths.At(i).actual);
  mApplyingWidths = false;
}

void FileListBox::FixColumnWidths(bool force) {
  mWidths.SetListWidth(viewport()->width());
  if (force || mWidths.NeedsFix()) mFixTimer.start();
  applyWidths();
}

void FileListBox::FixColumnWidthsNow() {
  mFixTimer.stop();
  if (mClosing) return;
  // A list that is not laid out yet has no width to fit: the fix would only
  // narrow every column. It runs once the list is shown.
  if (!isVisible() || viewport()->width() <= 0) {
    applyWidths();
    return;
  }
  mWidths.SetListWidth(viewport()->width());
  mWidths.FixNow();
  applyWidths();
  columnsResized();
}

void FileListBox::columnsResized() {
  if (!mOpened || mClosing || mPrefsID.empty()) return;
  if (!mPrefsSaveTimer.isActive()) mPrefsSaveTimer.start();
}

void FileListBox::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  if (mOpened && mWidths.ColumnCount() > 0) FixColumnWidthsNow();
}

int FileListBox::HoverColumn() const { return HeaderGestures::HoverColumn(mWidths.Actual(), mCurrentX); }

void FileListBox::HeaderMouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  mCurrentX = x;
  mCurrentY = y;
  const bool contextual = button == Qt::RightButton || (button == Qt::LeftButton && (mods & Qt::MetaModifier));
  const int hover = HoverColumn();
  const int count = mWidths.ColumnCount();
  if (!HeaderGestures::IsHeaderPress(contextual, mHeader->isVisible(), y, std::max(mHeader->height(), 1), hover,
                                     count)) {
    if (contextual && mKind != Kind::Path) {
      setFocus(Qt::MouseFocusReason);
      if (hover >= 0) showColumnsMenu(mHeader->mapToGlobal(QPoint(x, y)), hover);
    }
    return;
  }
  mHeaderClick = true;
  mClickedHeaderColumn = hover;
  int rc = -1;
  mDragToResize = !HeaderGestures::CanMoveColumn(mWidths.Actual(), hover, x, true, rc);
  if (mDragToResize) {
    mResizedColumn = rc;
    mHeader->setCursor(Qt::SplitHCursor);
    mStartResize = true;
  }
  mInitialMouseX = mapToGlobal(QPoint(x, 0)).x();
  mLastDragX = x;
  setFocus(Qt::MouseFocusReason);
}

void FileListBox::HeaderMouseDrag(int x, int y, int globalX) {
  const int p = mLastDragX;
  mCurrentX = x;
  mCurrentY = y;
  if (mHeaderClick) {
    const bool skip = ((mStartResize || !mHeaderDragging) && globalX == mInitialMouseX) || x == p;
    if (!skip) {
      if (mDragToResize) {
        mHeader->setCursor(Qt::SplitHCursor);
        if (mWidths.ResizeColumn(mResizedColumn, ColumnWidthActual(mResizedColumn) + x - p, mStartResize)) {
          applyWidths();
          FixColumnWidths(false);
          viewport()->update();
        }
        mStartResize = false;
      } else if (mHeaderDragging) {
        mDragLeft += x - p;
        mDraggingToRight = mDraggedLeftStart < mDragLeft;
        mDragToColumn = HeaderGestures::DragTarget(mWidths.Actual(), mClickedHeaderColumn, mDraggedLeftStart, mDragLeft,
                                                   mDragWidth);
        viewport()->update();
        if (mDragCanvas->isVisible()) mDragCanvas->move(viewport()->x() + mDragLeft, mDragCanvas->y());
      } else {
        mHeaderDragging = true;
        mHeader->setCursor(Qt::ClosedHandCursor);
        int left = 0;
        for (int i = 0; i < mClickedHeaderColumn; ++i) left += ColumnWidthActual(i);
        mDragLeft = mDraggedLeftStart = left;
        mDragWidth = ColumnWidthActual(mClickedHeaderColumn);
        if (mDragWidth >= 1) createColumnPicture();
      }
    }
  }
  mLastDragX = x;
}

void FileListBox::HeaderMouseUp(int, int) {
  if (mHeaderDragging) {
    mDragCanvas->hide();
    mDragCanvas->clear();
    mHeaderDragging = false;
    const int from = mClickedHeaderColumn, to = mDragToColumn;
    mDragToColumn = -1;
    mClickedHeaderColumn = -1;
    viewport()->update();
    if (to >= 0 && to != from) DragReorderColumns(from, to);
  } else if (mDragToResize && !mStartResize) {
    columnsResized();
  } else if (mHeaderClick && mClickedHeaderColumn >= 0) {
    const int c = mClickedHeaderColumn;
    mClickedHeaderColumn = -1;
    PressHeader(c);
  }
  mHeader->unsetCursor();
  mHeaderClick = false;
  mDragToResize = false;
}

// The dragged column as it looks: its part of the list, the header band
// under a half-transparent grey, a thin frame, and below the header only a
// strip of two pixels at each side, so the rows show through.
void FileListBox::createColumnPicture() {
  const int x0 = viewport()->x() + mDraggedLeftStart;
  const QRect area(x0, 0, mDragWidth, height());
  QPixmap pic = grab(area);
  if (pic.isNull()) return;
  const qreal dpr = pic.devicePixelRatio();
  const int hh = mHeader->isVisible() ? mHeader->height() : 0;
  QPixmap out(pic.size());
  out.setDevicePixelRatio(dpr);
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    const QRectF full(0, 0, area.width(), area.height());
    p.drawPixmap(QRectF(0, 0, area.width(), hh), pic, QRectF(0, 0, pic.width(), hh * dpr));
    p.drawPixmap(QRectF(0, hh, 2, area.height() - hh), pic, QRectF(0, hh * dpr, 2 * dpr, (area.height() - hh) * dpr));
    p.drawPixmap(QRectF(area.width() - 2, hh, 2, area.height() - hh), pic,
                 QRectF((area.width() - 2) * dpr, hh * dpr, 2 * dpr, (area.height() - hh) * dpr));
    p.fillRect(QRectF(0, 0, area.width(), hh), QColor(0x99, 0x99, 0x99, 128));
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(full.adjusted(0, 0, -1, -1));
  }
  mDragCanvas->setPixmap(out);
  mDragCanvas->setGeometry(area);
  mDragCanvas->show();
  mDragCanvas->raise();
}

// The header's context menu is the menu bar's Columns submenu itself: one
// menu, whose items reach this list through its menu handlers (it has the
// focus) while the insertion column is set.
void FileListBox::showColumnsMenu(const QPoint& globalPos, int column) {
  QMenu* menu = Menu::Bar().SubmenuOf(QStringLiteral("ViewColumns"));
  if (!menu || mClosing) return;
  UpdateColumnsMenu();
  // Shown from this list's header, the menu acts on this list whatever the
  // last enabling pass found in front.
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) a->setEnabled(true);
  mInsertionColumn = column;
  QPointer<FileListBox> self(this);
  // The chosen item runs after the menu hid: the column is reset on the turn
  // after that.
  auto conn = std::make_shared<QMetaObject::Connection>();
  *conn = connect(menu, &QMenu::aboutToHide, this, [self, conn] {
    QObject::disconnect(*conn);
    QTimer::singleShot(0, self, [self] {
      if (self) self->mInsertionColumn = -1;
    });
  });
  menu->popup(globalPos);
}

namespace {
// The Columns menu's items and the column types they toggle. "ColumnsName"
// has no item in the bar; its command still toggles the name column.
constexpr std::pair<const char*, const char*> kColumnItems[] = {{"ColumnsModificationTime", "modified"},
                                                                {"ColumnsDateCreated", "created"},
                                                                {"ColumnsKind", "kind"},
                                                                {"ColumnsSize", "size"},
                                                                {"ColumnsLabel", "label"},
                                                                {"ColumnsFolderName", "parent"},
                                                                {"ColumnsEntirePath", "path"},
                                                                {"ColumnsName", "name"}};
}  // namespace

void FileListBox::UpdateColumnsMenu() {
  if (!Menu::BarExists()) return;
  for (const auto& [item, type] : kColumnItems)
    if (QAction* a = Menu::Find(QString::fromLatin1(item))) {
      a->setCheckable(true);
      a->setChecked(IsColumnShown(type));
    }
}

void FileListBox::EnableMenuItems() {
  if (mClosing) return;
  for (const QString& name : ItemActions::EnabledMenuItems(*this))
    if (QAction* a = Menu::Find(name)) a->setEnabled(true);
  if (mKind != Kind::Path) {
    for (QAction* a : {Menu::EditSelectAll(), Menu::EditClear(), Menu::ViewColumns(),
                       Menu::Find(QStringLiteral("ViewResetColumnWidths"))})
      if (a) a->setEnabled(true);
    for (const auto& [item, type] : kColumnItems)
      if (QAction* a = Menu::Find(QString::fromLatin1(item))) a->setEnabled(true);
  }
  UpdateColumnsMenu();
}

void FileListBox::bindMenuCommands() {
  // While the list has the focus its handlers take these commands before
  // the window's.
  Menu::AddHandler(this, QStringLiteral("EditSelectAll"), [this] {
    if (mClosing || mKind == Kind::Path) return false;
    SelectAllRows(QApplication::keyboardModifiers() & Qt::ShiftModifier);
    return true;
  });
  Menu::AddHandler(this, QStringLiteral("EditClear"), [this] {
    if (mKind != Kind::Path) handleClearSelection();
    return false;
  });
  for (const auto& [item, type] : kColumnItems)
    Menu::AddHandler(this, QString::fromLatin1(item), [this, t = std::string(type)] {
      if (mClosing) return false;
      toggleColumn(t);
      UpdateColumnsMenu();
      return true;
    });
  Menu::AddHandler(this, QStringLiteral("ViewResetColumnWidths"), [this] {
    if (mClosing) return false;
    ResetColumnWidths();
    return true;
  });
  // The path list is never copied from the menu: the window copies its
  // current view.
  Menu::AddHandler(this, QStringLiteral("EditCopy"),
                   [this] { return !mClosing && mKind != Kind::Path && HasFocus() && ListActions::Copy(*this, 0); });
  Menu::AddEnabler(this, [this] { EnableMenuItems(); });
}

// ---------------------------------------------------------------- preferences

void FileListBox::PrefsSave() {
  mPrefsSaveTimer.stop();
  if (mPrefsID.empty()) return;
  ColumnState s = mState;
  for (int i = 0; i <= MaxColumn(); ++i) {
    const std::string t = ContentType(i);
    if (i < mWidths.ColumnCount()) s.widthForType[t] = mWidths.At(i).expression;
    if (i < int(mColSortDir.size())) s.sortDirForType[t] = mColSortDir[size_t(i)];
  }
  App::Prefs().SetValue(mPrefsID, ColumnPrefs::Record(s));
  ++mPrefsSaves;
}

void FileListBox::PrefsLoad() {
  if (mPrefsID.empty()) return;
  const PlistValue stored = App::Prefs().Value(mPrefsID);
  if (!ColumnPrefs::Load(stored, mState)) return;
  // The record replaces what the columns remember: the widths and
  // directions of the set-up before it are not read back over it.
  mPrivateColTypesBackup.clear();
  SetColumnTypes(joined(mState.contentTypes));
}

// ---------------------------------------------------------------- rows

void FileListBox::StartRebuild(bool clear) {
  // What the running openings were asked for outlives them: the refill's
  // openings finish it.
  if (!OpeningInSlices()) settleIntent();
  if (mIsComplete) mListState->Save();
  mRowsCleared = clear;
  if (clear) {
    mIsComplete = false;
    stopSingleSelectionTimer();
    mModel->Clear();
    mLastScrollPos = -1;
  }
}

void FileListBox::FinishRebuild(bool expandAll, bool autoExpand, bool restoreSelection) {
  if (IsHierarchical()) {
    // The rows given (the roots) take the list's order before folders open
    // below them; the rows an opening makes come sorted. Rows kept from
    // before the refill are in that order already.
    if (mRowsCleared) SortNow();
    mListState->RestoreAndClear(expandAll, autoExpand, restoreSelection);
    mIsComplete = true;
    return;
  }
  mListState->RestoreAndClear(expandAll, autoExpand, restoreSelection);
  mIsComplete = true;
  SortNow();
}

void FileListBox::SetFlatItems(std::vector<FoundItem::Ptr> items, bool reversed) {
  stopSingleSelectionTimer();
  mModel->SetFlat(std::move(items), reversed);
  mLastScrollPos = -1;
}

void FileListBox::SetRows(std::vector<FileListModel::Row> rows) {
  stopSingleSelectionTimer();
  if (mKind == Kind::Tree) mRootRows = rows;
  mModel->SetRows(std::move(rows));
  mLastScrollPos = -1;
}

bool FileListBox::IsExpanded(int row) const {
  const FileListModel::RowInfo info = mModel->Info(row);
  return info.expanded;
}

int FileListBox::lastDescendant(int row) const {
  const auto& rows = mModel->Rows();
  if (row < 0 || row >= int(rows.size()) || !rows[size_t(row)].d) return row;
  // The rows keep their depths (a root's rows may be a million: reading
  // each row's own block would cost a fetch from memory per row).
  const int indent = rows[size_t(row)].depth;
  const size_t n = rows.size();
  size_t r = size_t(row) + 1;
  while (r < n && rows[r].d && rows[r].depth > indent) ++r;
  return int(r) - 1;
}

void FileListBox::ExpandRow(int row) {
  if (mKind != Kind::Tree || mClosing) return;
  FileListModel::Row* r = mModel->RowAt(row);
  if (!r || !r->folderRow || r->expanded) return;
  r->expanded = true;
  // The item keeps its row's open state as it changes: a refill's save has
  // nothing to read.
  const FoundItem::Ptr item = r->d ? r->d->item : nullptr;
  if (item) {
    if (DeepExpand) {
      OpenIntent& in = intent();
      if (in.deepRoots.insert(item.get()).second) in.hold.push_back(item);
    }
    if (auto c = mClosedDuring.find(item.get()); c != mClosedDuring.end()) c->second.closed = false;
  }
  mModel->RowChanged(row);
  if (ExpandRowHandler) ExpandRowHandler(row);
  // (An opening for the while keeps the user's own state under its mark.)
  if (item && item->View_ExpandState() <= 1) item->SetView_ExpandState(1);
  settleIntent();
}

void FileListBox::CollapseRow(int row) { collapseRow(row, -1); }

// A row closes: its item keeps the state.
void FileListBox::markClosed(FileListModel::Row& r) {
  r.expanded = false;
  if (const FoundItem::Ptr item = r.d ? r.d->item : nullptr) {
    item->SetView_ExpandState(-1);
    if (mIntent || !mOpenings.empty()) {
      // An opening inside it stops; what was asked leaves it closed.
      if (mIntent) mIntent->deepRoots.erase(item.get());
      auto [c, added] = mClosedDuring.try_emplace(item.get());
      c->second = Closing{++mClosings, true};
      if (added) mClosedHold.push_back(item);
    }
  }
}

// `last`: the row's last descendant when the caller knows it, else -1.
void FileListBox::collapseRow(int row, int last) {
  if (mKind != Kind::Tree) return;
  FileListModel::Row* r = mModel->RowAt(row);
  if (!r || !r->expanded) return;
  // An opening of this row ends; those of rows below it go with their rows.
  {
    auto ends = std::stable_partition(mOpenings.begin(), mOpenings.end(),
                                      [row](const std::unique_ptr<Opening>& op) { return op->parent.row() != row; });
    std::vector<std::unique_ptr<Opening>> gone(std::make_move_iterator(ends), std::make_move_iterator(mOpenings.end()));
    mOpenings.erase(ends, mOpenings.end());
    releaseOpenings(std::move(gone));
  }
  markClosed(*r);
  if (last < 0) last = lastDescendant(row);
  if (last > row) mModel->RemoveRowRange(row + 1, last - row);
  mModel->RowChanged(row);
  if (mOpenings.empty()) {
    settleIntent();
    openingsEndedLater();
  }
  if (CollapseRowHandler) CollapseRowHandler(row);
}

// Closes the open rows among the runs; true when one closed. A row inside
// one that closes goes with it in the same removal; with `insideToo` it is
// marked closed first (its state, as if it had closed on its own). One
// removal per row from the bottom up would move every row below each closed
// folder: minutes for a selected tree of a million rows; one per folder from
// the top down still moves them once per folder: seconds for thousands of
// folders apart. Folders apart close together, in one change of the rows.
bool FileListBox::collapseRows(const RowRuns& runs, bool insideToo) {
  if (mKind != Kind::Tree) return false;
  // The outermost open rows among the runs, each with its last descendant.
  RowRuns closing;
  int withRows = 0;
  int skipTo = -1;  // rows up to this one go with a closing row
  for (const auto& [top, bottom] : runs) {
    for (int at = std::max(top, skipTo + 1); at <= bottom; ++at) {
      const FileListModel::Row* r = mModel->RowAt(at);
      if (!r || !r->expanded) continue;
      const int last = lastDescendant(at);
      closing.emplace_back(at, last);
      if (last > at) ++withRows;
      skipTo = at = last;
    }
  }
  if (closing.empty()) return false;
  if (withRows >= 2) {
    closeTogether(closing, runs, insideToo);
    return true;
  }
  // One removal at most: each row closes on its own, from the top down.
  int removed = 0;  // rows taken out above the one at hand
  for (const auto& [row, last] : closing) {
    if (insideToo) markInsideClosed(row - removed, last - removed, runs, removed);
    collapseRow(row - removed, last - removed);
    removed += last - row;
  }
  return true;
}

// Rows that close together (`closing`: each and its last descendant, apart,
// from the top down): what `collapseRow` does for each, with their rows
// taken out in one change. The selection and the current row end as a
// removal per folder leaves them: selected rows that stay stay selected, and
// a current row that goes hands over to its closing folder's row.
void FileListBox::closeTogether(const RowRuns& closing, const RowRuns& runs, bool insideToo) {
  // The states first, on the rows as they are.
  if (insideToo)
    for (const auto& [row, last] : closing) markInsideClosed(row, last, runs, 0);
  // The openings of the closing rows end; those of rows inside go with their
  // rows.
  {
    auto closes = [&closing](int row) {
      auto c = std::lower_bound(closing.begin(), closing.end(), std::make_pair(row, INT_MIN));
      return c != closing.end() && c->first == row;
    };
    auto ends = std::stable_partition(mOpenings.begin(), mOpenings.end(),
                                      [&](const std::unique_ptr<Opening>& op) { return !closes(op->parent.row()); });
    std::vector<std::unique_ptr<Opening>> gone(std::make_move_iterator(ends), std::make_move_iterator(mOpenings.end()));
    mOpenings.erase(ends, mOpenings.end());
    releaseOpenings(std::move(gone));
  }
  for (const auto& [row, last] : closing) markClosed(*mModel->RowAt(row));

  RowRuns gone;
  for (const auto& [row, last] : closing)
    if (last > row) gone.emplace_back(row + 1, last);
  // Qt's selection would follow a layout change row by row (a persistent
  // index per selected row: a million of them for a selected tree). It is
  // set aside instead: the ranges no removal cuts into keep their ends
  // (persistent indexes, which follow their rows through the change; making
  // ten thousand of them anew costs more), and those a removal cuts into are
  // made again from the runs of their rows that stay.
  QItemSelection kept;
  RowRuns cut;
  // The runs of whole rows selected (when every range spans every column),
  // the selection's known runs once the rows are out.
  RowRuns whole;
  bool allWhole = false;
  {
    const QItemSelection held = selectionModel()->selection();
    allWhole = wholeRowRuns(held, whole);
    for (const QItemSelectionRange& range : held) {
      const int top = range.top(), bottom = range.bottom();
      auto g = std::lower_bound(gone.begin(), gone.end(), top,
                                [](const std::pair<int, int>& r, int row) { return r.second < row; });
      if (g == gone.end() || g->first > bottom)
        kept.append(range);
      else
        cut.emplace_back(top, bottom);
    }
  }
  std::sort(cut.begin(), cut.end());
  const QModelIndex current = currentIndex();
  if (current.isValid()) {
    auto in = std::upper_bound(gone.begin(), gone.end(), std::make_pair(current.row(), INT_MAX));
    if (in != gone.begin() && current.row() <= std::prev(in)->second)
      selectionModel()->setCurrentIndex(mModel->index(std::prev(in)->first - 1, current.column()),
                                        QItemSelectionModel::NoUpdate);
  }
  const bool hadSelection = !kept.isEmpty() || !cut.empty();
  if (hadSelection) selectionModel()->clearSelection();
  mModel->RemoveRowRanges(gone);
  if (hadSelection) {
    const int lastCol = std::max(0, mModel->columnCount() - 1);
    for (const auto& [top, bottom] : runsAfterRemoval(cut, gone))
      kept.select(mModel->index(top, 0), mModel->index(bottom, lastCol));
    selectRanges(kept, QItemSelectionModel::ClearAndSelect);
    if (allWhole) knowRuns(runsAfterRemoval(whole, gone));
  }

  int removed = 0;
  for (const auto& [row, last] : closing) {
    mModel->RowChanged(row - removed);
    removed += last - row;
  }
  if (mOpenings.empty()) {
    settleIntent();
    openingsEndedLater();
  }
  if (CollapseRowHandler) {
    removed = 0;
    for (const auto& [row, last] : closing) {
      CollapseRowHandler(row - removed);
      removed += last - row;
    }
  }
}

// The runs without the rows of `gone` (ascending and apart), numbered as the
// rows are once those are out; runs that meet across a gap join.
FileListBox::RowRuns FileListBox::runsAfterRemoval(const RowRuns& runs, const RowRuns& gone) {
  RowRuns out;
  size_t g = 0;
  int removed = 0;  // rows of the ranges before gone[g]
  for (const auto& [top, bottom] : runs) {
    for (int at = top; at <= bottom;) {
      while (g < gone.size() && gone[g].second < at) {
        removed += gone[g].second - gone[g].first + 1;
        ++g;
      }
      if (g < gone.size() && gone[g].first <= at) {
        at = gone[g].second + 1;
        continue;
      }
      const int end = g < gone.size() ? std::min(bottom, gone[g].first - 1) : bottom;
      const int from = at - removed, to = end - removed;
      if (!out.empty() && from <= out.back().second + 1)
        out.back().second = std::max(out.back().second, to);
      else
        out.emplace_back(from, to);
      at = end + 1;
    }
  }
  return out;
}

// Marks the selected open rows below `row` (to `last`) closed, without
// taking their rows out: their folder's closing does that. The runs count
// rows as they were before `removed` rows above were taken out.
void FileListBox::markInsideClosed(int row, int last, const RowRuns& runs, int removed) {
  const int from = row + 1 + removed, to = last + removed;
  auto run = std::partition_point(runs.begin(), runs.end(), [from](const auto& r) { return r.second < from; });
  const std::vector<FileListModel::Row>& rows = mModel->Rows();
  constexpr int kAhead = 16;
  for (; run != runs.end() && run->first <= to; ++run) {
    const int end = std::min(run->second, to) - removed;
    for (int in = std::max(run->first, from) - removed; in <= end; ++in) {
      if (in + kAhead <= end && rows[size_t(in + kAhead)].expanded)
        __builtin_prefetch(rows[size_t(in + kAhead)].d.get());
      FileListModel::Row* inner = mModel->RowAt(in);
      if (!inner || !inner->expanded) continue;
      markClosed(*inner);
      if (CollapseRowHandler) CollapseRowHandler(in);
    }
  }
}

void FileListBox::InsertChildRows(int row, std::vector<FileListModel::Row> rows, bool sorted) {
  if (rows.empty() || row < 0 || row >= mModel->Count()) return;
  if (!sorted) rows = SortSiblings(std::move(rows));
  const std::vector<int> hits = mListState->Hits(rows);
  mModel->InsertRows(row + 1, std::move(rows));
  if (!hits.empty()) mListState->NoteRows(row + 1, hits);
}

SlicedRowSort::Less FileListBox::SiblingLess() const {
  const int dir = ColumnSortDirection(const_cast<FileListBox*>(this)->SortedColumn()) < 0 ? -1 : 1;
  return [this, dir](const FileListModel::Row& a, const FileListModel::Row& b) {
    if (!a.d || !b.d || !a.d->item || !b.d->item) return false;
    return dir * doCompareRows(*a.d->item, *b.d->item) < 0;
  };
}

// ---------------------------------------------------------------- long openings

void FileListBox::InsertChildRowsInSlices(int row, RowProducer produce) {
  if (mClosing || !produce || row < 0 || row >= mModel->Count()) return;
  auto op = std::make_unique<Opening>();
  op->parent = QPersistentModelIndex(mModel->index(row, 0));
  op->insertAt = row + 1;
  op->produce = std::move(produce);
  op->queued = mOpeningBatch > 0;
  Opening* p = op.get();
  mOpenings.push_back(std::move(op));
  if (p->queued) return;
  SliceBudget budget = sliceBudget(kFirstSliceSteps);
  runOpeningSlice(p, budget);
  afterSlices();
}

void FileListBox::EndOpenings(long firstSliceSteps) {
  if (mOpeningBatch == 0 || --mOpeningBatch > 0) return;
  // One first slice for the whole batch, the openings in the order they
  // were asked for.
  SliceBudget budget = sliceBudget(firstSliceSteps);
  for (;;) {
    auto it = std::find_if(mOpenings.begin(), mOpenings.end(), [](const auto& o) { return o->queued; });
    if (it == mOpenings.end()) break;
    Opening* op = it->get();
    op->queued = false;
    if (!runOpeningSlice(op, budget) || budget.Spent()) break;
  }
  for (const auto& op : mOpenings) op->queued = false;
  afterSlices();
}

SliceBudget FileListBox::sliceBudget(long minSteps) const {
  SliceBudget budget{QDeadlineTimer(kSliceMs), minSteps, 0};
  // A first slice makes a small folder's rows at once, but never holds the
  // loop for long.
  if (minSteps > 0) budget.limit = QDeadlineTimer(kFirstSliceLimitMs);
  if (SliceStepCapForTests > 0) budget.maxSteps = SliceStepCapForTests;
  return budget;
}

void FileListBox::ResumeOpeningsForTests() {
  HoldOpeningsForTests = nullptr;
  mOpeningsHeld = false;
  if (!mOpenings.empty() && !mSliceTimer.isActive()) mSliceTimer.start();
}

void FileListBox::runSlices(long minSteps) {
  SliceBudget budget = sliceBudget(minSteps);
  while (!mOpenings.empty() && !mClosing)
    if (!runOpeningSlice(mOpenings.front().get(), budget) || budget.Spent()) break;
  afterSlices();
}

void FileListBox::afterSlices() {
  if (mOpenings.empty() || mClosing) {
    mSliceTimer.stop();
    mOpenings.clear();
    settleIntent();
    openingsEnded();
  } else if (!mSliceTimer.isActive() && !mOpeningsHeld) {
    if (HoldOpeningsForTests && HoldOpeningsForTests())
      mOpeningsHeld = true;
    else
      mSliceTimer.start();
  }
}

bool FileListBox::runOpeningSlice(Opening* op, SliceBudget& budget) {
  std::vector<FileListModel::Row> rows;
  const bool done = !op->parent.isValid() || mClosing || op->produce(rows, budget);
  // The producer may have ended the opening (the list closing).
  auto it = std::find_if(mOpenings.begin(), mOpenings.end(), [op](const auto& o) { return o.get() == op; });
  if (it == mOpenings.end()) return true;
  if (!rows.empty() && op->parent.isValid()) {
    const int n = int(rows.size());
    const std::vector<int> hits = mListState->Hits(rows);
    mInsertingFor = op;
    mModel->InsertRows(op->insertAt, std::move(rows));
    mInsertingFor = nullptr;
    if (!hits.empty()) mListState->NoteRows(op->insertAt, hits);
    op->insertAt += n;
  }
  if (done) {
    it = std::find_if(mOpenings.begin(), mOpenings.end(), [op](const auto& o) { return o.get() == op; });
    if (it != mOpenings.end()) mOpenings.erase(it);
  }
  return done;
}

// An opening cut short may hold the rows of a folder of hundreds of
// thousands of items not yet handed out (rows never shown, so without
// pictures, and owned by it alone): letting go of them is a pool thread's
// work. Its place in the model is let go of here (a persistent index is the
// model's, on this thread).
void FileListBox::releaseOpenings(std::vector<std::unique_ptr<Opening>> gone) {
  if (gone.empty()) return;
  auto producers = std::make_shared<std::vector<RowProducer>>();
  for (const std::unique_ptr<Opening>& op : gone) {
    op->parent = QPersistentModelIndex();
    producers->push_back(std::move(op->produce));
  }
  gone.clear();
  QThreadPool::globalInstance()->start([producers]() mutable {
    pthread_setname_np(pthread_self(), "zv-open-release");
    producers.reset();
  });
}

void FileListBox::CancelOpenings() {
  mSliceTimer.stop();
  releaseOpenings(std::exchange(mOpenings, {}));
  mAfterOpenings.clear();
  if (mListState) mListState->DropPending();
}

void FileListBox::WhenOpeningsDone(std::function<void()> then) {
  if (!then || mClosing) return;
  if (!RowsComing()) {
    then();
    return;
  }
  mAfterOpenings.push_back(std::move(then));
}

void FileListBox::openingsEnded() {
  if (mAfterOpenings.empty() || mModel->Growing()) return;
  // What runs may open rows again and wait for them in turn.
  std::vector<std::function<void()>> waiting;
  waiting.swap(mAfterOpenings);
  for (const auto& then : waiting)
    if (!mClosing) then();
}

// Inside a model signal nothing is opened or selected: the waiting work
// runs on the next turn of the event loop, if no opening started meanwhile.
void FileListBox::openingsEndedLater() {
  if (mAfterOpenings.empty()) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (mOpenings.empty()) openingsEnded();
      },
      Qt::QueuedConnection);
}

// Rows inserted at or above an opening's insertion point go before its next
// rows: a row it inserted that opened keeps its own rows below it.
void FileListBox::openingRowsInserted(int first, int last) {
  for (const auto& op : mOpenings)
    if (op.get() != mInsertingFor && first <= op->insertAt) op->insertAt += last - first + 1;
}

// Several ranges of rows went in one change (folders closing together).
void FileListBox::openingRangesRemoved(const FileListModel::RowRanges& ranges) {
  auto ends = std::stable_partition(mOpenings.begin(), mOpenings.end(),
                                    [](const std::unique_ptr<Opening>& op) { return op->parent.isValid(); });
  std::vector<std::unique_ptr<Opening>> gone(std::make_move_iterator(ends), std::make_move_iterator(mOpenings.end()));
  mOpenings.erase(ends, mOpenings.end());
  releaseOpenings(std::move(gone));
  if (!mOpenings.empty()) {
    std::vector<int> removedAbove(ranges.size() + 1, 0);  // rows in the ranges before each
    for (size_t k = 0; k < ranges.size(); ++k)
      removedAbove[k + 1] = removedAbove[k] + ranges[k].second - ranges[k].first + 1;
    for (const auto& op : mOpenings) {
      // The ranges that begin above the insertion point; the last may hold
      // it (its rows went): the point moves to where that range began.
      const size_t k = size_t(std::lower_bound(ranges.begin(), ranges.end(), op->insertAt,
                                               [](const std::pair<int, int>& r, int at) { return r.first < at; }) -
                              ranges.begin());
      if (k == 0) continue;
      const auto& [first, last] = ranges[k - 1];
      op->insertAt -= removedAbove[k - 1] + std::min(op->insertAt, last + 1) - first;
    }
  }
  if (mOpenings.empty()) {
    mSliceTimer.stop();
    settleIntent();
    openingsEndedLater();
  }
}

void FileListBox::openingRowsRemoved(int first, int last) {
  std::erase_if(mOpenings, [](const std::unique_ptr<Opening>& op) { return !op->parent.isValid(); });
  for (const auto& op : mOpenings) {
    if (last < op->insertAt)
      op->insertAt -= last - first + 1;
    else if (first < op->insertAt)
      op->insertAt = first;
  }
  if (mOpenings.empty()) {
    mSliceTimer.stop();
    settleIntent();
    openingsEndedLater();
  }
}

// ---------------------------------------------------------------- what the openings were asked for

FileListBox::OpenIntent& FileListBox::intent() {
  if (!mIntent) mIntent = std::make_unique<OpenIntent>();
  return *mIntent;
}

// Once no opening runs (none queued either), what they were asked for is
// done, and the closings they had to respect are forgotten.
void FileListBox::settleIntent() {
  if (!mClosing && (!mOpenings.empty() || mOpeningBatch > 0)) return;
  mIntent.reset();
  mClosedDuring.clear();
  mClosedHold.clear();
}

bool FileListBox::ClosedByUser(const FoundItem* item) const {
  const auto c = mClosedDuring.find(item);
  return c != mClosedDuring.end() && c->second.closed;
}

bool FileListBox::ClosedSince(const FoundItem* item, uint64_t serial) const {
  if (mClosedDuring.empty()) return false;
  const auto c = mClosedDuring.find(item);
  return c != mClosedDuring.end() && c->second.serial > serial;
}

// A re-sort while folders are still opening: the rows in are not all the
// rows asked for, and sorting them in place would end the openings short.
// The tree refills from its roots instead, and its openings bring back the
// open folders and finish what was asked.
void FileListBox::refillFromRoots() {
  std::vector<FileListModel::Row> roots = mRootRows;
  for (FileListModel::Row& r : roots) r.expanded = false;
  const bool forTheWhile = mIntent && mIntent->forTheWhile;
  StartRebuild(true);
  SetRows(std::move(roots));
  FinishRebuild(forTheWhile, false, true);
}

std::vector<FileListModel::Row> FileListBox::SortSiblings(std::vector<FileListModel::Row> rows) const {
  if (mClosing || rows.size() < 2) return rows;
  return sortedSiblings(std::move(rows));
}

// ---------------------------------------------------------------- saved state

ListBoxState::~ListBoxState() {
  mRestore.reset();
  for (const std::shared_ptr<FileListModel::Kept>& k : mKept) FileListModel::LetGo(*k);
}

void ListBoxState::ClearSelected() {
  mRestore.reset();
  mItems.reset();
  mSelected.reset();
  // The items held for the selection go as a fill's would (a large block
  // off the event loop); a fill still to come lets go of its rows itself.
  mList->Model()->KeepNextRelease(nullptr);
  for (const std::shared_ptr<FileListModel::Kept>& k : mKept) FileListModel::LetGo(*k);
  mKept.clear();
  mScrollPos = 0;
  mWatch.reset();
  mFound.clear();
}

std::vector<int> ListBoxState::Hits(const std::vector<FileListModel::Row>& rows) const {
  std::vector<int> hits;
  if (!mWatch) return hits;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].d && mWatch->Holds(rows[i].d->item.get())) hits.push_back(int(i));
  return hits;
}

void ListBoxState::NoteRows(int at, const std::vector<int>& hits) {
  for (const int h : hits) mFound.emplace_back(mList->Model()->index(at + h, 0));
}

void ListBoxState::DropPending() { mPending = false; }

void ListBoxState::Save() {
  FileListBox* l = mList;
  const int count = l->ItemCount();
  // A restore whose rows are not all in yet, or still walking for them,
  // still holds its selection and first visible row: they carry over to the
  // next refill.
  const bool walking = Restoring();
  mRestore.reset();
  const bool pending = std::exchange(mPending, false) || walking;
  if (!pending) {
    ClearSelected();
    mListCount = count;
  }
  if (count == 0 || !l->Model()->ItemPtr(0)) return;
  if (!pending) mScrollPos = l->GetScrollPosition();
  // Only the selected rows: a small selection in a long list costs little.
  // Their items are read as addresses (no reference taken per row, a
  // million rows selected read in milliseconds); the items of the rows the
  // refill lets go of are held instead, one block for all of them, until
  // the selection is back.
  const std::vector<std::pair<int, int>> runs = l->SelectedRowRuns();
  size_t selected = 0;
  for (const auto& [top, bottom] : runs) selected += size_t(std::max(0, std::min(bottom, count - 1) - top + 1));
  // The finder of them is made when the rows are in (another turn, for a
  // large list).
  mSelected.reset();
  if (selected == 0) return;
  // Shared with the pool thread that makes the finder for a walk (one cut
  // short by this refill may still hold it): added to in a copy then.
  if (!mItems || mItems.use_count() > 1)
    mItems = mItems ? std::make_shared<std::vector<const FoundItem*>>(*mItems)
                    : std::make_shared<std::vector<const FoundItem*>>();
  std::vector<const FoundItem*>& items = *mItems;
  const size_t before = items.size();
  items.reserve(before + selected);
  const FileListModel* model = l->Model();
  const std::vector<FileListModel::Row>& rows = model->Rows();
  constexpr int kAhead = 16;
  for (const auto& [top, bottom] : runs) {
    const int last = std::min(bottom, count - 1);
    if (model->IsFlat()) {
      for (int r = top; r <= last; ++r)
        if (const FoundItem* item = model->ItemPtr(r)) items.push_back(item);
      continue;
    }
    // Each row's displayed item is a block of its own: fetched some rows
    // ahead, so that the fetches overlap.
    const int end = std::min(last, int(rows.size()) - 1);
    for (int r = top; r <= end; ++r) {
      if (r + kAhead <= end) __builtin_prefetch(rows[size_t(r + kAhead)].d.get());
      if (const DisplayItem* d = rows[size_t(r)].d.get(); d && d->item) items.push_back(d->item.get());
    }
  }
  if (items.size() > before) {
    auto keep = std::make_shared<FileListModel::Kept>();
    l->Model()->KeepNextRelease(keep);
    mKept.push_back(std::move(keep));
  }
  // The tree's open folders need nothing here: each item keeps its row's
  // open state as the row opens and closes (ExpandRow, CollapseRow, and the
  // openings marking the rows they open).
}

void ListBoxState::RestoreAndClear(bool expandAll, bool autoExpand, bool restoreSelection) {
  FileListBox* l = mList;
  if (!restoreSelection) ClearSelected();
  mPending = false;
  const bool hier = l->IsHierarchical();
  // A tree that starts from the rows given (a refill) finds the selected
  // items' rows as they come in. Each one found is a persistent index that
  // every insertion updates: a selection of thousands is walked for instead.
  mWatch.reset();
  mFound.clear();
  const size_t saved = SelectedCount();
  if (hier && l->mRowsCleared && saved > 0 && saved <= kWatchedRows && saved <= slicedRestoreAbove) {
    mWatch = std::make_unique<ItemRowFinder>(*mItems);
    std::vector<int> given;
    for (int r = 0; r < l->ItemCount(); ++r)
      if (mWatch->Holds(l->Model()->ItemPtr(r))) given.push_back(r);
    for (const int r : given) mFound.emplace_back(l->Model()->index(r, 0));
  }
  l->SetAutoExpand(autoExpand);
  if (hier) {
    // Every folder open for the while (a filter text) is asked for until
    // these openings end; a refill or re-sort before then asks for it again.
    if (expandAll)
      l->intent().forTheWhile = true;
    else if (l->mIntent)
      l->mIntent->forTheWhile = false;
    // The folders open in one batch: their rows come in slices, so the row
    // numbers here stay those of the rows given.
    l->BeginOpenings();
    for (int r = 0; r < l->ItemCount(); ++r) {
      const FileListModel::RowInfo info = l->Model()->Info(r);
      if (!info.item) continue;
      // A row kept open keeps its state (an open-for-the-while mark too).
      if (info.expanded) continue;
      int v = info.item->View_ExpandState();
      if (!expandAll && v > 1) {
        v -= 10;
        info.item->SetView_ExpandState(v);
      }
      const bool open = expandAll ? !l->ClosedByUser(info.item) : v >= 1 && info.item->IsFolder();
      if (info.folderRow && open) {
        l->TemporarilyExpandAll = expandAll;
        l->ExpandRow(r);
        l->TemporarilyExpandAll = false;
      }
    }
    l->SetAutoExpand(true);
    // The refill itself has taken its share of this turn: the first slice
    // keeps to the clock sooner than a folder the user opens.
    l->EndOpenings(FileListBox::kRefillFirstSliceSteps);
  }
  l->SetAutoExpand(true);
  if (l->RowsComing()) {
    mPending = true;
    l->WhenOpeningsDone([this, restoreSelection] {
      if (mPending) apply(restoreSelection);
    });
    return;
  }
  apply(restoreSelection);
}

// The selection and the first visible row, once the rows are in. A large
// selection is walked for over a few turns; the items held for it go once
// it is back.
void ListBoxState::apply(bool restoreSelection) {
  FileListBox* l = mList;
  QElapsedTimer clock;
  clock.start();
  mPending = false;
  const int count = l->ItemCount();
  const int scrollTo = count < mListCount ? 0 : mScrollPos;
  if (restoreSelection && SelectedCount() > 0) {
    std::vector<int> select;
    const bool sliced = !mWatch && SelectedCount() > slicedRestoreAbove;
    if (!mWatch && !sliced && !mSelected) mSelected = std::make_shared<const ItemRowFinder>(*mItems);
    if (mWatch) {
      // Found as they came in; those closed away since are gone.
      for (const QPersistentModelIndex& i : mFound)
        if (i.isValid()) select.push_back(i.row());
    } else if (sliced) {
      l->SetScrollPosition(scrollTo);
      mRestore = std::make_unique<SelectionCarry>(l, l->Model());
      mRestore->sliceRowsForTests = restoreSliceRowsForTests;
      mRestore->holdForTests = restoreHoldForTests;
      // Cut short by the user: the items held for it go (not from within the
      // walk's own call, which deletes it).
      mRestore->onCutShort = [this] {
        QTimer::singleShot(0, mList, [this] {
          if (mRestore && mRestore->Ended() && !mPending) ClearSelected();
        });
      };
      // The refill has had its share of this turn: the walk starts on a
      // later one, once the finder is made (a table of some megabytes for a
      // million items, made on a pool thread: it holds addresses only); the
      // rows are selected in one step at the end. A click, a key or a
      // refill first ends it (the restore is let go of then, and what comes
      // back for it is dropped).
      QPointer<SelectionCarry> restore(mRestore.get());
      auto walk = [this, restore](std::shared_ptr<const ItemRowFinder> finder) {
        if (!restore || restore != mRestore.get() || mRestore->Ended()) return;
        mSelected = std::move(finder);
        mRestore->Walk(mSelected, [this](SelectionCarry::Runs runs) {
          if (!runs.empty()) mList->SelectRowRuns(runs);
          // Not from within the walk's own call: it is deleted a turn later.
          QTimer::singleShot(0, mList, [this] {
            if (mRestore && mRestore->Ended() && !mPending) ClearSelected();
          });
        });
      };
      if (mSelected) {
        QTimer::singleShot(0, mRestore.get(), [walk, finder = mSelected] { walk(finder); });
      } else {
        std::shared_ptr<const std::vector<const FoundItem*>> items = mItems;
        QThreadPool::globalInstance()->start([items, walk]() mutable {
          pthread_setname_np(pthread_self(), "zv-restore");
          auto finder = std::make_shared<const ItemRowFinder>(*items);
          QMetaObject::invokeMethod(
              qApp, [walk = std::move(walk), finder = std::move(finder)] { walk(finder); }, Qt::QueuedConnection);
        });
      }
      mLastApplyMs = double(clock.nsecsElapsed()) / 1e6;
      return;
    } else {
      // One walk of the rows, each tested against a bit filter of the
      // selected items first (see ItemRowFinder), ending once all are found.
      select = mSelected->RowsIn(*l->Model());
    }
    if (!select.empty()) l->selectRows(select, true);
  }
  l->SetScrollPosition(scrollTo);
  ClearSelected();
  mLastApplyMs = double(clock.nsecsElapsed()) / 1e6;
}
