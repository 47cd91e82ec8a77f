// FileListBox: construction, columns and sorting, the column preferences,
// painting's frame and help tags, rows and the saved state. The header's
// gestures are ColumnHeader's, the cells' painting FileListPainter's. Keys,
// clicks, the multiple selection and the result-view contract are in
// FileListBoxInput.cpp.
#include "windows/results/FileListBox.h"

#include <span>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <utility>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/SmartPreferences.h"
#include "results/CollectionManager.h"
#include "results/ColumnAccessors.h"
#include "results/FoundItem.h"
#include "results/SizeText.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/OffLoop.h"
#include "windows/results/ItemActions.h"
#include "windows/results/ItemRows.h"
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
  mTree->SiblingOrder = [this]() -> SlicedRowSort::Less {
    const int dir = ColumnSortDirection(SortedColumn()) < 0 ? -1 : 1;
    return [this, dir](const FileListModel::Row& a, const FileListModel::Row& b) {
      if (!a.d || !b.d || !a.d->item || !b.d->item) return false;
      return dir * doCompareRows(*a.d->item, *b.d->item) < 0;
    };
  };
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

namespace {
// The Columns menu's items and the column types they toggle. "ColumnsName"
// has no item in the bar; its command still toggles the name column.
constexpr std::pair<const char*, const char*> kColumnItems[] = {{Menu::Name::ColumnsModificationTime, "modified"},
                                                                {Menu::Name::ColumnsDateCreated, "created"},
                                                                {Menu::Name::ColumnsKind, "kind"},
                                                                {Menu::Name::ColumnsSize, "size"},
                                                                {Menu::Name::ColumnsLabel, "label"},
                                                                {Menu::Name::ColumnsFolderName, "parent"},
                                                                {Menu::Name::ColumnsEntirePath, "path"},
                                                                {Menu::Name::ColumnsName, "name"}};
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
    for (QAction* a :
         {Menu::EditSelectAll(), Menu::EditClear(), Menu::ViewColumns(), Menu::Find(Menu::Name::ViewResetColumnWidths)})
      if (a) a->setEnabled(true);
    for (const auto& [item, type] : kColumnItems)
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
  for (const auto& [item, type] : kColumnItems)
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
