// FileListBox: construction, columns and sorting, the column preferences,
// painting's frame and help tags, rows and the refill's brackets, keys,
// clicks, the multiple selection that survives a click, the deferred drag
// start, files dragged over the list, and the result-view contract. The
// header's gestures are ColumnHeader's, the cells' painting
// FileListPainter's, the selection's ListSelection's.
#include "windows/results/FileListBox.h"

#include <span>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/AppServices.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/SmartPreferences.h"
#include "results/CollectionManager.h"
#include "results/ColumnAccessors.h"
#include "results/FoundItem.h"
#include "results/SizeText.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/OffLoop.h"
#include "windows/results/ColumnMenuItems.h"
#include "windows/results/ItemActions.h"
#include "windows/results/SelectionCarry.h"
#include "windows/results/SelectedRowsTake.h"
#include "windows/results/ListActions.h"
#include "windows/results/HeaderGestures.h"
#include "windows/results/HelpTag.h"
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

double nowMicroseconds() {
  using namespace std::chrono;
  return double(duration_cast<microseconds>(Clock::SteadyNow().time_since_epoch()).count());
}

constexpr Qt::KeyboardModifiers kClickModifiers =
    Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier;

}  // namespace

// ---------------------------------------------------------------- construction

FileListBox::FileListBox(Kind kind, QWidget* parent) : QTableView(parent), mKind(kind) {
  mModel = new FileListModel(this, this);
  mHeader = new ColumnHeader(this);
  setHorizontalHeader(mHeader);
  setModel(mModel);
  // Made before anything else follows the selection's changes: its known
  // runs go first.
  mSelection = new ListSelection(mModel, selectionModel(), this);
  mSelection->Busy = [this] { return state() != NoState; };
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
  mPainter = new FileListPainter(this);
  setItemDelegate(mPainter);
  mListState = std::make_unique<ListBoxState>(this);

  mDoubleClickTimer.setSingleShot(true);
  mDoubleClickTimer.setInterval(500);
  connect(&mDoubleClickTimer, &QTimer::timeout, this, [this] { selectLastClickedRow(); });
  mGotFocusTimer.setSingleShot(true);
  mGotFocusTimer.setInterval(0);
  connect(&mGotFocusTimer, &QTimer::timeout, this, [this] { mJustGotFocus = false; });
  mFixTimer.setSingleShot(true);
  mFixTimer.setInterval(0);
  connect(&mFixTimer, &QTimer::timeout, this, [this] { FixColumnWidthsNow(); });
  mPrefsSaveTimer.setSingleShot(true);
  mPrefsSaveTimer.setInterval(300);
  connect(&mPrefsSaveTimer, &QTimer::timeout, this, [this] { PrefsSave(); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChangedNow(); });

  connect(mHeader, &ColumnHeader::Clicked, this, [this](int column) { PressHeader(column); });
  connect(mHeader, &ColumnHeader::ColumnDropped, this, [this](int from, int to) { DragReorderColumns(from, to); });
  connect(mHeader, &ColumnHeader::BorderDragged, this, [this](int column, int width, bool first) {
    if (mWidths.ResizeColumn(column, width, first)) {
      applyWidths();
      FixColumnWidths(false);
      viewport()->update();
    }
  });
  connect(mHeader, &ColumnHeader::BorderReleased, this, [this] { columnsResized(); });

  // Opening: every column at least 30 pixels, default widths, no directions.
  resetColWidths();
  mState.sortDirForType.clear();
  bindMenuCommands();

  mTree = std::make_unique<TreeRows>(mModel);
  mTree->SiblingOrder = [this] { return siblingLess(); };
  connect(mTree.get(), &TreeRows::RangesClosing, this, [this](const RowRuns& gone) { mSelection->SetAside(gone); });
  connect(mTree.get(), &TreeRows::RangesClosed, this, [this](const RowRuns& gone) { mSelection->Back(gone); });
  connect(mTree.get(), &TreeRows::OpeningsCancelled, this, [this] { mListState->DropPending(); });
  // A refill's selection is watched for among the rows the openings bring.
  connect(mModel, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { mListState->NoteRows(first, last); });
}

FileListBox::~FileListBox() {
  mTree->CancelOpenings();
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
  mTree->Cancel();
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

  // The order the rows are in: the same columns set up again (a width
  // reset, which every change of the list's font makes) leave it as it is.
  const std::vector<std::string> shownBefore = mModel->ColumnTypes();
  const std::vector<std::string> orderBefore = mState.sortedColTypeOrder;
  const int directionBefore = shownBefore.empty() ? 0 : ColumnSortDirection(SortedColumn());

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
  // A tree's rows sorted again in the same order would come out as they
  // are, at a cost (a million rows, some of them selected: seconds).
  if (mKind == Kind::Tree && !shownBefore.empty() && t == shownBefore && mState.sortedColTypeOrder == orderBefore &&
      ColumnSortDirection(SortedColumn()) == directionBefore)
    showSortIndicator();
  else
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
    const int after = mHeader->InsertionColumn();
    if (after >= 0 && after + 1 <= int(t.size()))
      t.insert(t.begin() + after + 1, type);
    else
      t.push_back(type);
    added = type;
  }
  SetColumnTypes(joined(t), added);
  emit ColumnsChanged();
}

void FileListBox::DragReorderColumns(int from, int to) {
  std::vector<std::string> t = mState.contentTypes;
  if (from < 0 || from >= int(t.size())) return;
  const std::string moved = t[size_t(from)];
  t.erase(t.begin() + from);
  to = std::clamp(to, 0, int(t.size()));
  t.insert(t.begin() + to, moved);
  SetColumnTypes(joined(t));
  emit ColumnsChanged();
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

void FileListBox::showSortIndicator() {
  const int column = SortedColumn();
  const int dir = ColumnSortDirection(column);
  mHeader->setSortIndicator(column, dir < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
  mHeader->setSortIndicatorShown(dir != 0 && mKind != Kind::Path);
}

void FileListBox::SortNow() {
  if (mClosing || !mOpened || mState.contentTypes.empty()) return;
  showSortIndicator();
  const int column = SortedColumn();
  emit SortAsked(column);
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

namespace {
// An item's key in the first sort column, as doCompareRows compares it.
struct KeptKey {
  FoundItem::SortValue value;
  QString text;  // a text key in the form the dictionary order reads
};
}  // namespace

// A sort of siblings compares each row with a dozen others or more: the
// first column's key of each item is made once for the sort (a name's is its
// folded name, a lock, a copy, a fold and a conversion each time otherwise),
// and kept while the comparison lives. Rows equal in it are compared by
// doCompareRows, as a whole.
SlicedRowSort::Less FileListBox::siblingLess() {
  const int dir = ColumnSortDirection(SortedColumn()) < 0 ? -1 : 1;
  const std::span<const std::string> order =
      !mState.sortedColTypeOrder.empty()
          ? std::span<const std::string>(mState.sortedColTypeOrder)
          : std::span<const std::string>(mState.contentTypes.data(), std::min<size_t>(1, mState.contentTypes.size()));
  FoundItem::SortableResult key = nullptr;
  bool numeric = false;
  for (const std::string& type : order) {
    if (!IsColumnShown(type)) continue;
    if (ColumnAccessors::GetSortAccessor(type, key, numeric) && key) break;
    key = nullptr;
  }
  if (!key) {
    return [this, dir](const FileListModel::Row& a, const FileListModel::Row& b) {
      if (!a.d || !b.d || !a.d->item || !b.d->item) return false;
      return dir * doCompareRows(*a.d->item, *b.d->item) < 0;
    };
  }
  auto kept = std::make_shared<std::unordered_map<const FoundItem*, KeptKey>>();
  auto keyOf = [kept, key](const FoundItem::Ptr& item) -> const KeptKey& {
    auto [at, added] = kept->try_emplace(item.get());
    if (added) {
      at->second.value = key(*item);
      if (const std::string* s = std::get_if<std::string>(&at->second.value))
        at->second.text = QString::fromUtf8(s->data(), qsizetype(s->size()));
    }
    return at->second;
  };
  return [this, dir, numeric, keyOf](const FileListModel::Row& a, const FileListModel::Row& b) {
    if (!a.d || !b.d || !a.d->item || !b.d->item) return false;
    const KeptKey& ka = keyOf(a.d->item);
    const KeptKey& kb = keyOf(b.d->item);
    int r = 0;
    if (numeric && std::holds_alternative<int64_t>(ka.value) && std::holds_alternative<int64_t>(kb.value)) {
      const int64_t x = std::get<int64_t>(ka.value), y = std::get<int64_t>(kb.value);
      r = x < y ? -1 : x > y ? 1 : 0;
    } else if (std::holds_alternative<std::string>(ka.value) && std::holds_alternative<std::string>(kb.value)) {
      // compareText on the kept forms
      const int c = QString::localeAwareCompare(ka.text, kb.text);
      if (c != 0) {
        r = c < 0 ? -1 : 1;
      } else {
        const int d = std::get<std::string>(ka.value).compare(std::get<std::string>(kb.value));
        r = d < 0 ? -1 : d > 0 ? 1 : 0;
      }
    }
    if (r != 0) return dir * r < 0;
    return dir * doCompareRows(*a.d->item, *b.d->item) < 0;
  };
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

void FileListBox::UpdateColumnsMenu() {
  if (!Menu::BarExists()) return;
  for (const auto& [item, type] : kColumnMenuItems)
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
    for (QAction* a :
         {Menu::EditSelectAll(), Menu::EditClear(), Menu::ViewColumns(), Menu::Find(Menu::Name::ViewResetColumnWidths)})
      if (a) a->setEnabled(true);
    for (const auto& [item, type] : kColumnMenuItems)
      if (QAction* a = Menu::Find(QString::fromLatin1(item))) a->setEnabled(true);
  }
  UpdateColumnsMenu();
}

void FileListBox::bindMenuCommands() {
  // While the list has the focus its handlers take these commands before
  // the window's.
  Menu::AddHandler(this, Menu::Name::EditSelectAll, [this] {
    if (mClosing || mKind == Kind::Path) return false;
    SelectAllRows(QApplication::keyboardModifiers() & Qt::ShiftModifier);
    return true;
  });
  Menu::AddHandler(this, Menu::Name::EditClear, [this] {
    if (mKind != Kind::Path) handleClearSelection();
    return false;
  });
  for (const auto& [item, type] : kColumnMenuItems)
    Menu::AddHandler(this, QString::fromLatin1(item), [this, t = std::string(type)] {
      if (mClosing) return false;
      toggleColumn(t);
      UpdateColumnsMenu();
      return true;
    });
  Menu::AddHandler(this, Menu::Name::ViewResetColumnWidths, [this] {
    if (mClosing) return false;
    ResetColumnWidths();
    return true;
  });
  // The path list is never copied from the menu: the window copies its
  // current view.
  Menu::AddHandler(this, Menu::Name::EditCopy,
                   [this] { return !mClosing && mKind != Kind::Path && HasFocus() && ListActions::Copy(*this, 0); });
  Menu::AddEnabler(this, [this] { EnableMenuItems(); });
}

// ---------------------------------------------------------------- painting and help tags

// The cells are drawn by the painter (FileListPainter), then the line where
// a dragged column will land.
void FileListBox::paintEvent(QPaintEvent* e) {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  mPainter->PaintCells(e->region(), option);
  const int to = mHeader->DragToColumn();
  if (to < 0 || !mHeader->DraggingColumn()) return;
  // The insertion line: the target's left edge for a drag to the left, its
  // right edge for a drag to the right.
  QPainter p(viewport());
  int x = columnViewportPosition(to);
  if (mHeader->DraggingToRight()) x += columnWidth(to) - 3 - (to == MaxColumn() ? 2 : 0);
  p.fillRect(QRect(x, 0, 3, viewport()->height()), Qt::black);
}

void FileListBox::NoteScrollForPaint() {
  const int pos = GetScrollPosition();
  if (pos == mLastScrollPos) return;
  mLastScrollPos = pos;
  CollectionManager::RestartInsertingAtFront();
}

bool FileListBox::viewportEvent(QEvent* e) {
  // The cell under the mouse, as Qt's view follows it (the cells' hover state).
  switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: mHoverIndex = indexAt(static_cast<QHoverEvent*>(e)->position().toPoint()); break;
    case QEvent::HoverLeave:
    case QEvent::Leave: mHoverIndex = QPersistentModelIndex(); break;
    default: break;
  }
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    if (!mTooltips) {
      HelpTag::Hide();
      return true;
    }
    try {
      const int row = rowAt(he->pos().y());
      FoundItem* item = mModel->ItemPtr(row);
      if (!item) {
        HelpTag::Hide();
        return true;
      }
      HelpTag::Show(viewport(), item->shared_from_this(), he->globalPos(),
                    visualRect(mModel->index(row, 0)).united(visualRect(mModel->index(row, std::max(0, MaxColumn())))));
    } catch (...) {}
    return true;
  }
  return QTableView::viewportEvent(e);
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
  if (!OpeningInSlices()) mTree->SettleIntent();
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

void FileListBox::ExpandRow(int row) {
  if (mKind != Kind::Tree || mClosing) return;
  mTree->ExpandRow(row);
}

void FileListBox::CollapseRow(int row) {
  if (mKind != Kind::Tree) return;
  mTree->CollapseRow(row);
}

// A re-sort while folders are still opening: the rows in are not all the
// rows asked for, and sorting them in place would end the openings short.
// The tree refills from its roots instead, and its openings bring back the
// open folders and finish what was asked.
void FileListBox::refillFromRoots() {
  std::vector<FileListModel::Row> roots = mRootRows;
  for (FileListModel::Row& r : roots) r.expanded = false;
  const bool forTheWhile = mTree->OpenForTheWhile();
  StartRebuild(true);
  SetRows(std::move(roots));
  FinishRebuild(forTheWhile, false, true);
}

// ---------------------------------------------------------------- keys

void FileListBox::keyPressEvent(QKeyEvent* e) {
  bool handled = false;
  try {
    handled = handleKey(e);
  } catch (...) {
    QApplication::beep();
    mTree->DeepExpand = false;
    mTree->AbandonBatch();
    handled = false;
  }
  if (handled) {
    e->accept();
    return;
  }
  // Qt's own copy would put the current cell's text on the clipboard: the
  // window's menus decide what a plain copy does.
  if (e->matches(QKeySequence::Copy)) {
    e->ignore();
    return;
  }
  // Qt's keys act on Qt's selection: one held as runs goes to Qt first (the
  // list's own keys read and change it through ListSelection).
  mSelection->BackNow();
  QTableView::keyPressEvent(e);
}

bool FileListBox::handleKey(QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers();
  const bool command = m & Qt::ControlModifier;
  const bool option = m & Qt::AltModifier;
  const bool shift = m & Qt::ShiftModifier;
  const bool control = m & Qt::MetaModifier;
  if (e->matches(QKeySequence::SelectAll) && selectionMode() == QAbstractItemView::ExtendedSelection) {
    SelectAllRows(shift);
    return true;
  }
  mLastSelectAll = 0;
  if (command && !control && e->key() == Qt::Key_C && (shift || option)) {
    const int mode = shift && option ? 3 : shift ? 1 : 2;
    return ListActions::Copy(*this, mode);
  }
  switch (e->key()) {
    case Qt::Key_Right: {
      const int selected = SelectionCount();
      mTree->DeepExpand = option;
      mTree->BeginOpenings();
      std::vector<int> open;
      for (const auto& [top, bottom] : mSelection->Runs()) {
        for (int i = top; i <= bottom; ++i) {
          if (!IsExpanded(i))
            ExpandRow(i);
          else if (selected != 1)
            open.push_back(i);
        }
      }
      mSelection->Deselect(open);
      mTree->DeepExpand = false;
      mTree->EndOpenings();
      return true;
    }
    case Qt::Key_Left: {
      // A selected row inside one that closes goes with it, its own state kept.
      const bool collapsed = IsHierarchical() && mTree->CollapseRows(mSelection->Runs(), false);
      if (IsHierarchical() && !collapsed && SelectionCount() == 1) {
        for (int r = GetListIndex() - 1; r >= 0; --r) {
          FoundItem* item = mModel->ItemPtr(r);
          if (!item) throw std::runtime_error("row without item");
          if (item->IsFolder()) {
            SetListIndex(r);
            scrollTo(mModel->index(r, 0));
            break;
          }
        }
      }
      return true;
    }
    case Qt::Key_Down:
      if (command) {
        HandleSelected(ItemAction::Open);
        return true;
      }
      [[fallthrough]];
    case Qt::Key_Up:
      // With no row selected an arrow starts at the first row, not beside a
      // current row the view gave itself on taking the focus (a lone match
      // was never selected, the first of many was stepped past).
      if (SelectionCount() == 0) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
      break;
    case Qt::Key_Escape: handleClearSelection(); return true;
    case Qt::Key_Space: HandleSelected(ItemAction::QuickLook); return true;
    // As in the icon grid, the page keys only scroll: Home to the first row,
    // End to the last, Page Up and Page Down by a page; the selection stays.
    case Qt::Key_Home: scrollToTop(); return true;
    case Qt::Key_End: scrollToBottom(); return true;
    case Qt::Key_PageUp: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
    case Qt::Key_PageDown: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
    default: break;
  }
  return false;
}

void FileListBox::SelectAllRows(bool shift) {
  const double now = nowMicroseconds();
  const bool repeat = now - mLastSelectAll < 1500000.0;
  if (!repeat && IsHierarchical()) {
    // The rows that only lead to others are marked by the model, which
    // counts them: the walk reads the marks in order (no row's own block)
    // and ends at the last such row; the rows after it are one run.
    const std::vector<FileListModel::Row>& all = mModel->Rows();
    const RowRuns had = shift ? mSelection->Runs() : RowRuns();
    size_t h = 0;
    RowRuns runs;
    const int n = int(all.size());
    size_t leads = mModel->LeadOnlyRows();
    int r = 0;
    for (; r < n && leads > 0; ++r) {
      if (all[size_t(r)].leadOnly) {
        --leads;
        // A row only shown to lead to others stays as it was with Shift.
        while (h < had.size() && had[h].second < r) ++h;
        if (h == had.size() || had[h].first > r) continue;
      }
      runs.Add(r);
    }
    if (r < n) runs.Add(r, n - 1);
    mSelection->Select(runs, true);
  } else {
    // As in ListSelection::Select: a selection of many ranges goes first, so that Qt
    // does not compare it range by range with the new one.
    if (selectionModel()->selection().size() > ListSelection::kFewRanges) selectionModel()->clearSelection();
    selectAll();
    // A flat fill still growing into the list: its later rows are taken
    // too once they are in, unless the selection changed meanwhile.
    if (mModel->Growing()) {
      const int n = ItemCount();
      WhenOpeningsDone([this, n] {
        if (n > 0 && SelectionCount() == n && IsSelected(0) && IsSelected(n - 1)) selectAll();
      });
    }
  }
  mLastSelectAll = now;
}

// ---------------------------------------------------------------- mouse

void FileListBox::mousePressEvent(QMouseEvent* e) {
  mSelection->BackNow();
  const QPoint p = e->position().toPoint();
  const QModelIndex idx = indexAt(p);
  const int row = idx.isValid() ? idx.row() : -1;
  if (e->button() == Qt::LeftButton && IsHierarchical() && row >= 0 && idx.column() == 0) {
    // The disclosure triangle opens and closes a folder row.
    const FileListModel::RowInfo info = mModel->Info(row);
    const int left = columnViewportPosition(0) + info.indent * 16;
    if (info.folderRow && p.x() >= left && p.x() < left + 16) {
      stopSingleSelectionTimer();
      mTree->DeepExpand = e->modifiers() & Qt::AltModifier;
      if (info.expanded)
        CollapseRow(row);
      else
        ExpandRow(row);
      mTree->DeepExpand = false;
      e->accept();
      return;
    }
  }
  // The click of a multiple selection: it is kept, and narrowed later.
  stopSingleSelectionTimer();
  mRestoreOnChange = false;
  if (e->button() == Qt::LeftButton && row >= 0 && !(e->modifiers() & kClickModifiers) &&
      selectionMode() == QAbstractItemView::ExtendedSelection && SelectionCount() >= 2 && IsSelected(row)) {
    mSelection->Keep();
    mRestoreOnChange = true;
    if (SingleClickSelectsRow) mLastClickedRow = row;
  }
  QTableView::mousePressEvent(e);
}

void FileListBox::mouseReleaseEvent(QMouseEvent* e) {
  mSelection->BackNow();
  QTableView::mouseReleaseEvent(e);
}

void FileListBox::mouseMoveEvent(QMouseEvent* e) {
  // Only a drag changes the selection: a hover leaves one held as runs.
  if (e->buttons() != Qt::NoButton) mSelection->BackNow();
  // Qt's view follows the cell under the mouse unless a drag is starting.
  const bool dragging = state() == DraggingState;
  QTableView::mouseMoveEvent(e);
  if (!dragging) mHoverIndex = indexAt(e->position().toPoint());
}

void FileListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  mSelection->BackNow();
  stopSingleSelectionTimer();
  mRestoreOnChange = false;
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (e->button() != Qt::LeftButton || !idx.isValid()) return;
  if (e->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)) return;
  HandleSelected(ItemAction::Open);
}

void FileListBox::contextMenuEvent(QContextMenuEvent* e) {
  mSelection->BackNow();
  try {
    // A mouse's contextual click reaches the view through its viewport, so
    // its position is already the viewport's.
    const int row = e->reason() == QContextMenuEvent::Mouse ? rowAt(e->pos().y()) : GetListIndex();
    if (row < 0 || row >= ItemCount()) {
      e->ignore();
      return;
    }
    if (!IsSelected(row)) SetListIndex(row);
    ListActions::ContextMenu(*this, row, e->globalPos());
    e->accept();
  } catch (...) {
    e->ignore();
  }
}

void FileListBox::focusInEvent(QFocusEvent* e) {
  mJustGotFocus = true;
  mGotFocusTimer.start();
  QTableView::focusInEvent(e);
}

// A row drag does not start at once: the drag out starts on the next turn
// of the event loop, from where the mouse was at the request.
void FileListBox::startDrag(Qt::DropActions) {
  mSelection->BackNow();
  stopSingleSelectionTimer();
  mRestoreOnChange = false;
  mDeferDragMouse = viewport()->mapFromGlobal(QCursor::pos());
  if (mDragPending) return;
  mDragPending = true;
  QPointer<FileListBox> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->mDragPending = false;
    if (self->mClosing) return;
    try {
      ListActions::DragOut(*self, self->mDeferDragMouse);
    } catch (...) {}
  });
}

namespace {
bool carriesFiles(const QMimeData* data) {
  if (!data || !data->hasUrls()) return false;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) return true;
  return false;
}
}  // namespace

// Files dragged over the list: the drag is let in so that its moves arrive,
// a folder row under it is highlighted, and every position refuses the drop
// (so the source never takes the files for moved or copied).
void FileListBox::dragEnterEvent(QDragEnterEvent* e) {
  if (!carriesFiles(e->mimeData())) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
}

void FileListBox::dragMoveEvent(QDragMoveEvent* e) {
  try {
    const int row = rowAt(e->position().toPoint().y());
    FoundItem* item = mModel->ItemPtr(row);
    const bool target = carriesFiles(e->mimeData()) && item && item->IsFolder();
    if (row != mDragHilightRow) {
      const int old = mDragHilightRow;
      mDragHilightRow = target ? row : -1;
      mModel->RowChanged(old);
      mModel->RowChanged(mDragHilightRow);
    }
  } catch (...) {}
  e->ignore();
}

void FileListBox::clearDragHilight() {
  const int old = std::exchange(mDragHilightRow, -1);
  mModel->RowChanged(old);
}

void FileListBox::dragLeaveEvent(QDragLeaveEvent* e) {
  clearDragHilight();
  e->accept();
}

// A drop on the list has no effect.
void FileListBox::dropEvent(QDropEvent* e) {
  clearDragHilight();
  e->setDropAction(Qt::IgnoreAction);
  e->ignore();
}

// ---------------------------------------------------------------- multiple selection

void FileListBox::selectionChangedNow() {
  if (!mSelection->PuttingBack()) {
    if (mRestoreOnChange) {
      mRestoreOnChange = false;
      mSelection->PutBack();
      if (!mJustGotFocus && SingleClickSelectsRow && mLastClickedRow >= 0) mDoubleClickTimer.start();
    } else {
      stopSingleSelectionTimer();
    }
  }
  mRestoreOnChange = false;
}

void FileListBox::selectLastClickedRow() {
  const int row = mLastClickedRow;
  mLastClickedRow = -1;
  if (row >= 0 && row < ItemCount()) SetListIndex(row);
}

void FileListBox::stopSingleSelectionTimer() {
  mDoubleClickTimer.stop();
  mLastClickedRow = -1;
}

// Qt repaints the region of each range that changed, working out each
// range's rectangle (with an allocation or two): a change of many ranges
// repaints the rows in view instead.
void FileListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  // A change told with no ranges is a selection held as runs (Qt tells no
  // empty change of its own).
  const bool asRuns = selected.isEmpty() && deselected.isEmpty();
  if (asRuns || (selected.size() + deselected.size() > ListSelection::kFewRanges && !QAccessible::isActive())) {
    viewport()->update();
    return;
  }
  QTableView::selectionChanged(selected, deselected);
}

void FileListBox::selectRows(const std::vector<int>& rows, bool clearFirst) {
  mSelection->Select(RowRuns::Of(rows), clearFirst);
}

void FileListBox::handleClearSelection() { SetListIndex(-1); }

// ---------------------------------------------------------------- the result-view contract

void FileListBox::HandleSelected(ItemAction action) { ListActions::HandleSelected(*this, action); }

bool FileListBox::ExpandSelectedRows(bool expand, bool deep) {
  if (!IsHierarchical()) return false;
  const RowRuns runs = mSelection->Runs();
  mTree->DeepExpand = expand && deep;
  mTree->BeginOpenings();
  if (expand) {
    // From the last selected row up, so the rows a row inserts below it
    // never shift the ones still to do.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
      for (int r = it->second; r >= it->first; --r) ExpandRow(r);
  } else {
    mTree->CollapseRows(runs, true);
  }
  mTree->DeepExpand = false;
  mTree->EndOpenings();
  return true;
}

void FileListBox::SetItem(int index, std::shared_ptr<DisplayItem> row) { mModel->SetItem(index, std::move(row)); }

FolderItem FileListBox::MoveSelectionForQuickLook(QuickLookKey key) {
  const int sel = GetListIndex();
  int to = -1;
  if (key == QuickLookKey::Down || key == QuickLookKey::Right) {
    if (sel < ItemCount() - 1) to = sel + 1;
  } else if (sel >= 1) {
    to = sel - 1;
  }
  if (to < 0) return FolderItem();
  SetListIndex(to);
  scrollTo(mModel->index(to, 0));
  FoundItem* item = mModel->ItemPtr(to);
  return item ? item->GetFolderItem() : FolderItem();
}

std::vector<FoundItem::Ptr> FileListBox::SelectedFoundItems() const {
  std::vector<FoundItem::Ptr> out;
  const RowRuns runs = mSelection->Runs();
  out.reserve(runs.Count());
  for (const auto& [top, bottom] : runs)
    for (int i = top; i <= bottom; ++i)
      if (FoundItem::Ptr item = mModel->ItemAt(i)) out.push_back(std::move(item));
  return out;
}

FoundItem::Ptr FileListBox::FirstSelectedFoundItem() const {
  for (const auto& [top, bottom] : mSelection->Runs())
    for (int i = top; i <= bottom; ++i)
      if (FoundItem::Ptr item = mModel->ItemAt(i)) return item;
  return nullptr;
}

FileListBoxInterface::Rows FileListBox::SelectedItems() {
  Rows out;
  for (const auto& [top, bottom] : mSelection->Runs())
    for (int i = top; i <= bottom; ++i)
      if (DisplayItem::Ptr d = mModel->Item(i)) {
        d->tmpRow = i;
        out.push_back(std::move(d));
      }
  return out;
}

void FileListBox::TakeSelectedRows(std::function<void(std::vector<TakenRow>)> done) {
  FileListModel* model = mModel;
  SelectedRowsTake::Start(
      this, model, [this] { return mSelection->Runs(); },
      [model](int i) {
        TakenRow r{model->ItemAt(i), i, 0};
        if (const auto& rows = model->Rows(); size_t(i) < rows.size() && rows[size_t(i)].d)
          r.indent = rows[size_t(i)].d->indentLevel;
        return r;
      },
      std::move(done));
}

void FileListBox::TakeSelectedRows(int threshold, const QString& verb,
                                   std::function<void(std::vector<TakenRow>)> done) {
  std::shared_ptr<ViewHandle> handle = Handle();
  TakeSelectedRows([handle, threshold, verb, done = std::move(done)](std::vector<TakenRow> rows) {
    FileListBoxInterface* list = handle->View();
    if (!list) return;
    if (threshold < 1 || rows.size() <= size_t(threshold)) return done(std::move(rows));
    const int count = int(rows.size());
    auto kept = std::make_shared<std::vector<TakenRow>>(std::move(rows));
    ItemActions::ConfirmAction(*list, count, verb, QString(),
                               [kept, done](bool yes) { done(yes ? std::move(*kept) : std::vector<TakenRow>()); });
  });
}

void FileListBox::UpdateRowCol(int row, int column, bool resort) {
  if (mClosing) return;
  if (row < 0 && column < 0) {
    viewport()->update();
  } else if (row >= 0 && row < ItemCount() && column < mModel->columnCount()) {
    if (column < 0)
      mModel->RowChanged(row);
    else
      viewport()->update(visualRect(mModel->index(row, column)));
  }
  // The whole list refreshed for values that came in: it re-sorts when
  // those are the values it is sorted by.
  if (resort && ((column >= 0 && column == SortedColumn()) || (row < 0 && column < 0 && IsSortedBySize()))) SortNow();
}

bool FileListBox::AnySelectedItem(const std::function<bool(const FoundItem&)>& test) {
  for (const auto& [top, bottom] : mSelection->Runs())
    for (int i = top; i <= bottom; ++i)
      if (const FoundItem* item = mModel->ItemPtr(i); item && test(*item)) return true;
  return false;
}

int FileListBox::SelectionCount() const { return mSelection->Count(); }

void FileListBox::ClearSelection() { handleClearSelection(); }

int FileListBox::GetScrollPosition() const { return ItemCount() > 0 ? verticalScrollBar()->value() : 0; }

bool FileListBox::IsSelected(int index) const {
  if (index < 0 || index >= ItemCount()) return false;
  return mSelection->IsSelected(index);
}

void FileListBox::SetScrollPosition(int index) {
  // Right after a refill the scroll range still has the old (or no) rows.
  updateGeometries();
  verticalScrollBar()->setValue(std::max(0, index));
}

void FileListBox::SetSelected(int index, bool selected) {
  mSelection->BackNow();
  if (index < 0 || index >= ItemCount()) return;
  selectionModel()->select(
      mModel->index(index, 0),
      (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

int FileListBox::GetListIndex() const { return mSelection->First(); }

int FileListBox::GetLastVisiblePosition() const {
  const int h = verticalHeader()->defaultSectionSize();
  return GetScrollPosition() + (h > 0 ? viewport()->height() / h : 0);
}

void FileListBox::SetListIndex(int index) {
  mSelection->BackNow();
  if (index < 0 || index >= ItemCount()) {
    selectionModel()->clearSelection();
    return;
  }
  selectionModel()->setCurrentIndex(mModel->index(index, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int FileListBox::IndexFromXY(int x, int y) const {
  const QPoint p = viewport()->mapFrom(this, QPoint(x, y));
  if (p.y() < 0) return -1;
  const int row = rowAt(p.y());
  return row >= 0 && row < ItemCount() ? row : -1;
}
