#include "windows/results/FileGrid.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/Config.h"
#include "core/SmartPreferences.h"
#include "results/FoundItemIcons.h"
#include "ui/AppShell.h"
#include "ui/FinderTextWrapping.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/OffLoop.h"
#include "ui/PrintedText.h"
#include "windows/results/FileListBox.h"
#include "windows/results/HelpTag.h"
#include "windows/results/ItemActions.h"
#include "windows/results/ListActions.h"
#include "windows/results/RowRuns.h"
#include "windows/results/SelectedRowsTake.h"
#include "windows/results/VisibleRowsWatch.h"

namespace {

// The icons many items share keep their rendering; an item's own icon drops
// it once drawn into the cell's picture.
bool sharedIcon(const MacIcon* icon) {
  using FoundItemIcons::GenericKind;
  for (GenericKind k : {GenericKind::Folder, GenericKind::File, GenericKind::App})
    for (bool disabled : {false, true})
      if (FoundItemIcons::GenericIcon(k, disabled).get() == icon) return true;
  return false;
}

std::function<void()>& beepHook() {
  static std::function<void()> hook;
  return hook;
}

void beep() {
  if (beepHook())
    beepHook()();
  else
    QApplication::beep();
}

// The name a cell shows (and its pictures and wrapped lines are keyed by),
// as a printed name: no line feed breaks it, no override turns it round.
QString cellName(FoundItem& item) { return UITools::PrintedName(FoundItem::TextualName(item, nullptr)); }

QColor focusedHighlight(const QPalette& palette) {
  const QColor h = palette.color(QPalette::Active, QPalette::Highlight);
  const float hue = std::max(0.0f, h.hsvHueF());
  const float s = h.hsvSaturationF();
  if (s > 0.04f) return QColor::fromHsvF(hue, std::min(1.0f, 2 * s), 0.8f);
  return QColor::fromHsvF(hue, 0, 0.5f);
}

}  // namespace

FileGrid::FileGrid(QWidget* parent) : JaqFinderGrid(parent) {
  mPictures.setMaxCost(kPictureCacheKB);
  mNames.setMaxCost(kNameCacheEntries);
  SetMaxCellSize(500);
  SetMinCellSize(50);
  SetCellInset(2);
  SelectionType = 1;
  SetCellWidth(80);
  SetCellHeight(100);
  SetCellCount(0);
  mVisibleRows = new VisibleRowsWatch(this, {});
  // Edit > Copy on the grid: the selected files' URLs.
  Menu::AddHandler(this, Menu::Name::EditCopy, [this] { return HasFocus() && ListActions::Copy(*this, 3); });
}

void FileGrid::SetBeepHook(std::function<void()> hook) { beepHook() = std::move(hook); }

FileGrid::~FileGrid() {
  DetachHandle();
  App::SetSelectionProvider(this, {}, false);
}

void FileGrid::SetSource(Source source) { mSource = std::move(source); }

// ---------------------------------------------------------------- size and preferences

QFont FileGrid::ListFont() const {
  QFont f = font();
  const QString name = Config::ListFontName();
  const int size = Config::ListFontSize();
  if (!name.isEmpty()) f.setFamily(name);
  if (size > 0) f.setPointSize(size);
  return f;
}

void FileGrid::mySetGridSize(int size) {
  // Clamped first, so that the height follows the width the grid keeps.
  size = std::min(std::max(size, MinCellSize()), MaxCellSize());
  const QFontMetricsF fm(ListFont());
  const int lineHeight = int(std::ceil(fm.height()));
  const int digits = int(std::ceil(fm.horizontalAdvance(QStringLiteral("12345678901234567890"))));
  mTextLineCount = size < digits ? 3 : 2;
  mNames.clear();
  SetCellWidth(size);
  SetCellHeight(size + lineHeight * mTextLineCount + 3);
}

bool FileGrid::CellSizeChanged(int size) {
  mySetGridSize(size);
  return true;
}

void FileGrid::PrefsLoad() {
  int size = 120;
  const PlistValue stored = App::Prefs().Value(mPrefsID);
  if (const PlistValue::Dict* d = stored.DictPtr()) {
    auto it = d->find("cellSize");
    if (it != d->end() && it->second.IsNumber())
      size = int(std::clamp<int64_t>(it->second.ToInt(120), INT32_MIN, INT32_MAX));
  }
  if (size <= MinCellSize()) size = MinCellSize();
  mySetGridSize(size);
}

void FileGrid::PrefsSave() {
  if (mPrefsID.empty()) return;
  PlistValue::Dict d;
  d["cellSize"] = PlistValue(int64_t(CellWidth()));
  App::Prefs().SetValue(mPrefsID, PlistValue(std::move(d)));
}

void FileGrid::Refill(int count) {
  // The cells show other rows now: no selection, range or band of the old
  // ones survives, even when the count is the same.
  RefillCells(count);
  mKbdSelectionIdx = -1;
  viewport()->update();
}

std::vector<QString> FileGrid::NameLines(const QString& name) { return wrappedName(name).text; }

void FileGrid::namesFor(const Look& lk) {
  // The wrapped names and their widths hold for one font, cell size and line
  // count: a look of other metrics starts the cache afresh.
  if (lk.keyPart == mNamesLook) return;
  mNames.clear();
  mNamesLook = lk.keyPart;
}

FinderTextWrapping::Lines FileGrid::wrappedName(const QString& name) {
  const Look& lk = look();
  namesFor(lk);
  if (const FinderTextWrapping::Lines* lines = mNames.object(name)) return *lines;
  FinderTextWrapping::Lines lines =
      FinderTextWrapping::BreakupFilenameMeasured(name, mTextLineCount, CellWidth() - 4, lk.metrics);
  mNames.insert(name, new FinderTextWrapping::Lines(lines), 1);
  return lines;
}

void FileGrid::wrapNamesAhead() {
  // Wrapping is most of what a cell seen for the first time costs (each
  // candidate line is shaped to be measured). After a paint the names of
  // the page below and the page above are wrapped on a pool thread, so the
  // next page down or up finds them ready. One wrapping at a time: a paint
  // while one is under way asks for another when it ends.
  const int gh = GridHeight();
  const int cols = ColumnsPerRow();
  if (mTextLineCount == 0 || CellCount() <= 0 || gh <= 0 || cols <= 0) return;
  if (mNamesAhead) {
    mNamesAheadAgain = true;
    return;
  }
  const int V = ScrollValue();
  const int H = viewport()->height();
  if (H <= 0) return;
  const Look& lk = look();
  namesFor(lk);
  std::vector<QString> names;
  // The cells of the rows a paint shows from scroll position y down over
  // the viewport's height, as the paint reckons them.
  auto want = [&](int y) {
    const int last = std::min(((y + H - 1) / gh + 1) * cols, CellCount()) - 1;
    for (int i = y / gh * cols; i <= last; ++i) {
      FoundItem::Ptr item = foundItemAt(i);
      if (!item) continue;
      QString name = cellName(*item);
      if (!mNames.contains(name)) names.push_back(std::move(name));
    }
  };
  want(V + H);
  if (V > 0) want(std::max(0, V - H));
  if (names.empty()) return;
  mNamesAhead = true;
  struct Wrapped {
    std::vector<QString> names;
    std::vector<FinderTextWrapping::Lines> lines;
  };
  UI::OffLoop(
      "zv-grid-names", this,
      [names = std::move(names), font = lk.font, lines = mTextLineCount, width = CellWidth() - 4]() mutable {
        const QFontMetricsF metrics(font);
        Wrapped w;
        w.lines.reserve(names.size());
        for (const QString& name : names)
          w.lines.push_back(FinderTextWrapping::BreakupFilenameMeasured(name, lines, width, metrics));
        w.names = std::move(names);
        return w;
      },
      [this, key = lk.keyPart](Wrapped w) {
        mNamesAhead = false;
        // Names wrapped for a look that has changed since are dropped.
        if (key == mNamesLook)
          for (size_t i = 0; i < w.names.size(); ++i)
            if (!mNames.contains(w.names[i]))
              mNames.insert(w.names[i], new FinderTextWrapping::Lines(std::move(w.lines[i])), 1);
        if (mNamesAheadAgain) {
          mNamesAheadAgain = false;
          wrapNamesAhead();
        }
      });
}

// ---------------------------------------------------------------- rows

FoundItem::Ptr FileGrid::foundItemAt(int index) const {
  if (index < 0 || index >= CellCount() || !mSource.foundItemAt) return nullptr;
  return mSource.foundItemAt(index);
}

std::shared_ptr<DisplayItem> FileGrid::Item(int index) const {
  if (index < 0 || index >= CellCount()) return nullptr;
  if (mSource.rowAt) return mSource.rowAt(index);
  FoundItem::Ptr item = foundItemAt(index);
  return item ? std::make_shared<DisplayItem>(std::move(item), 0, nullptr, false) : nullptr;
}

bool FileGrid::IsSortedBySize() const { return mSource.sortedBySize && mSource.sortedBySize(); }

FileListBoxInterface::Rows FileGrid::SelectedItems() {
  Rows out;
  for (int i : SelectedCells())
    if (auto row = Item(i)) out.push_back(std::move(row));
  return out;
}

void FileGrid::TakeSelectedRows(std::function<void(std::vector<TakenRow>)> done) {
  QAbstractItemModel* model = mSource.rowsModel ? mSource.rowsModel() : nullptr;
  auto runs = [this] { return RowRuns::Of(SelectedCells()); };
  auto cellAt = [this](int i) { return TakenRow{foundItemAt(i), i, 0}; };
  if (!model) {
    std::vector<TakenRow> out;
    for (const auto& [first, last] : runs())
      for (int i = first; i <= last; ++i)
        if (TakenRow r = cellAt(i); r.item) out.push_back(std::move(r));
    return done(std::move(out));
  }
  SelectedRowsTake::Start(this, model, std::move(runs), std::move(cellAt), std::move(done));
}

bool FileGrid::AnySelectedItem(const std::function<bool(const FoundItem&)>& test) {
  for (int i : SelectedCells())
    if (FoundItem::Ptr item = foundItemAt(i); item && test(*item)) return true;
  return false;
}

int FileGrid::RowForItem(const FoundItem* item) const {
  for (int i = 0; i < CellCount(); ++i)
    if (foundItemAt(i).get() == item) return i;
  return -1;
}

void FileGrid::SetListIndex(int index) {
  SelectSingleCell(index);
  MakeCellVisible(index);
}

void FileGrid::UpdateRowCol(int row, int, bool) {
  if (IsClosing()) return;
  if (row < 0)
    InvalidateAllCells();
  else
    InvalidateCell(row, false);
}

FolderItem FileGrid::MoveSelectionForQuickLook(QuickLookKey key) {
  const int n = CellCount();
  if (n <= 0) return {};
  const int c = std::max(1, ColumnsPerRow());
  const int b = GetListIndex();
  int t = 0;
  switch (key) {
    case QuickLookKey::Right: t = b + 1; break;
    case QuickLookKey::Left: t = b < 0 ? n - 1 : b - 1; break;
    case QuickLookKey::Up: t = b < 0 ? n - 1 : b - c; break;
    case QuickLookKey::Down: t = b < 0 ? 0 : b + c; break;
  }
  t = std::clamp(t, 0, n - 1);
  SetListIndex(t);
  FoundItem::Ptr item = foundItemAt(t);
  return item ? item->GetFolderItem() : FolderItem();
}

// ---------------------------------------------------------------- painting

MacIcon::Ptr FileGrid::iconFor(int index, FoundItem& item) const {
  const int size = CellWidth() - 4;
  if (mSource.fetchIcon) return mSource.fetchIcon(index, item, size);
  return FoundItemIcons::Icon(item, nullptr, false, size, true, false);
}

bool FileGrid::activeFocus() const { return HasFocus() && window()->isActiveWindow(); }

FileGrid::Look FileGrid::currentLook() const {
  const QFont f = ListFont();
  const QPalette& pal = palette();
  const QString keyPart = QStringLiteral("%1x%2/%3/%4/%5/%6|")
                              .arg(CellWidth())
                              .arg(CellHeight())
                              .arg(mTextLineCount)
                              .arg(f.key())
                              .arg(pal.color(QPalette::Active, QPalette::Highlight).rgba())
                              .arg(pal.color(QPalette::Text).rgba());
  return Look{f, QFontMetricsF(f), keyPart};
}

const FileGrid::Look& FileGrid::look() const {
  if (mPaintLook) return *mPaintLook;
  mLookNow = currentLook();
  return *mLookNow;
}

void FileGrid::paintEvent(QPaintEvent* e) {
  // The font and the colours cannot change while the cells are drawn: read
  // once for all of them rather than once or more per cell.
  mPaintLook = currentLook();
  struct Reset {
    std::optional<Look>& look;
    ~Reset() { look.reset(); }
  } reset{mPaintLook};
  JaqFinderGrid::paintEvent(e);
  wrapNamesAhead();
}

QString FileGrid::pictureKey(int, bool selected, const MacIcon* icon, const QString& name) const {
  const int state = selected ? (activeFocus() ? 2 : 1) : 0;
  return QStringLiteral("%1/%2/%3/")
             .arg(icon ? qint64(reinterpret_cast<quintptr>(icon)) : 0)
             .arg(icon ? icon->ID() : 0)
             .arg(state) +
         look().keyPart + name;
}

void FileGrid::CellPaint(QPainter& g, int index) {
  if (mTextLineCount == 0) return;
  FoundItem::Ptr item = foundItemAt(index);
  if (!item) return;
  const int w = CellWidth();
  MacIcon::Ptr icon = iconFor(index, *item);
  const bool selected = Selected(index);
  if (selected) {
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xCC, 0xCC, 0xCC));
    g.drawRoundedRect(QRectF(0, 0, w, w), 6, 6);
  }
  const QString name = cellName(*item);
  const QImage* pic = mPictures.object(pictureKey(index, selected, icon.get(), name));
  if (!pic) {
    QImage drawn = drawCell(*item, selected, icon, name);
    // Keyed by the icon's identity after drawing: a fresh rendering takes a
    // new number, which the next paint then finds.
    const QString key = pictureKey(index, selected, icon.get(), name);
    const int cost = std::max(1, int(drawn.sizeInBytes() / 1024));
    mPictures.insert(key, new QImage(std::move(drawn)), cost);
    pic = mPictures.object(key);
    if (!pic) return;  // larger than the whole cache
  }
  g.drawImage(0, 0, *pic);
}

QImage FileGrid::drawCell(FoundItem&, bool selected, const MacIcon::Ptr& icon, const QString& name) {
  const int W = CellWidth();
  QImage img(W, CellHeight(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter g(&img);
  g.setRenderHint(QPainter::Antialiasing, true);
  // The icon's picture is already of the icon's size and lands on whole
  // pixels, so it is copied, not scaled: no smooth-transform hint. With one,
  // Qt's raster engine takes its general path, which splits any image of 96
  // lines or more over its thread pool and waits for it -- a hand-off to
  // other threads and back for every cell drawn.
  if (icon) {
    const QImage pic = icon->AsPicture();
    if (!sharedIcon(icon.get())) icon->FreeCache();
    if (!pic.isNull()) g.drawImage((W - pic.width()) / 2, 2, pic);
  }
  const int y0 = W + 2;
  const Look& lk = look();
  g.setFont(lk.font);
  const QFontMetricsF& fm = lk.metrics;
  const int th = int(std::ceil(fm.height()));
  const int ascent = int(std::ceil(fm.ascent()));
  // The lines' widths come with them from the wrapping, which measured
  // them: a line is not measured again to be centred.
  const FinderTextWrapping::Lines wrapped = wrappedName(name);
  const std::vector<QString>& lines = wrapped.text;
  QColor textColor = palette().color(QPalette::Text);
  if (selected) {
    QColor back;
    if (activeFocus()) {
      back = focusedHighlight(palette());
      textColor = Qt::white;
    } else {
      back = QColor(0xC2, 0xC2, 0xC2);
      textColor = Qt::black;
    }
    g.setPen(Qt::NoPen);
    g.setBrush(back);
    for (size_t i = 0; i < lines.size(); ++i) {
      const int lw = int(std::ceil(wrapped.widths[i])) + 4;
      g.drawRoundedRect(QRectF((W - lw) / 2, y0 + int(i) * th, lw, th + 1), 2, 2);
    }
  }
  g.setPen(textColor);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int x = (W - int(std::ceil(wrapped.widths[i]))) / 2;
    g.drawText(QPointF(x, y0 + int(i) * th + ascent), lines[i]);
  }
  return img;
}

bool FileGrid::IsOutsideContent(int x, int y, int index) const {
  FoundItem::Ptr item = foundItemAt(index);
  if (!item) return false;
  MacIcon::Ptr icon = iconFor(index, *item);
  const QString name = cellName(*item);
  const QImage* pic = mPictures.object(pictureKey(index, Selected(index), icon.get(), name));
  if (!pic) return true;
  if (x < 0 || y < 0 || x >= pic->width() || y >= pic->height()) return true;
  return qAlpha(pic->pixel(x, y)) == 0;
}

// ---------------------------------------------------------------- events

bool FileGrid::CellClick(int index, int, int, const QMouseEvent& e) {
  if (e.button() != Qt::RightButton) return false;
  if (!Selected(index)) {
    SelectSingleCell(index);
    viewport()->update();
  }
  ListActions::ContextMenu(*this, index, e.globalPosition().toPoint());
  return true;
}

void FileGrid::CellDoubleClick(int) {
  if (QApplication::keyboardModifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)) return;
  ListActions::HandleSelected(*this, ItemAction::Open);
}

void FileGrid::CellDrag(int, int, int, int, int) { ListActions::DragOut(*this, mapFromGlobal(QCursor::pos())); }

void FileGrid::ViewChanged() {
  if (mVisibleRows) mVisibleRows->SetVisibleRange(TopVisibleCell(), BottomVisibleCell());
}

void FileGrid::SelectionChanged() { mKbdSelectionIdx = -1; }

void FileGrid::GridGotFocus() {
  App::SetSelectionProvider(
      this,
      [this] {
        std::vector<std::string> paths;
        for (const auto& row : SelectedItems())
          if (row && row->item) paths.push_back(row->item->POSIXPath());
        return paths;
      },
      true);
  emit GotFocus();
}

void FileGrid::GridLostFocus() {
  App::SetSelectionProvider(this, {}, false);
  emit LostFocus();
}

void FileGrid::EnableMenuItems() {
  for (const QString& name : ItemActions::EnabledMenuItems(*this))
    if (QAction* a = Menu::Find(name)) a->setEnabled(true);
}

void FileGrid::GridMouseMove(int, int) {}

void FileGrid::GridMouseExit() { HelpTag::Hide(); }

bool FileGrid::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    showHelpTag(he->pos(), he->globalPos());
    return true;
  }
  return JaqFinderGrid::viewportEvent(e);
}

void FileGrid::showHelpTag(const QPoint& pos, const QPoint& globalPos) {
  const int index = mTooltips ? IndexFromXY(pos.x(), pos.y()) : -1;
  FoundItem::Ptr item = foundItemAt(index);
  const std::optional<QPoint> corner = CellXYOfCellIndex(index);
  if (!item || !corner) {
    HelpTag::Hide();
    return;
  }
  // The tag goes as soon as the pointer leaves the cell.
  HelpTag::Show(viewport(), std::move(item), globalPos, QRect(*corner, QSize(CellWidth(), CellHeight())));
}

bool FileGrid::KeyDown(QKeyEvent* e) {
  try {
    return handleKey(e);
  } catch (const std::exception&) {
    beep();
    return false;
  }
}

bool FileGrid::handleKey(QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers();
  const bool ctrl = m & Qt::ControlModifier;
  const bool shift = m & Qt::ShiftModifier;
  const bool alt = m & Qt::AltModifier;
  if (ctrl && e->key() == Qt::Key_C) {
    if (shift && !alt) return ListActions::Copy(*this, 1);
    if (alt && !shift) return ListActions::Copy(*this, 2);
    if (alt && shift) return ListActions::Copy(*this, 3);
    return false;
  }
  switch (e->key()) {
    case Qt::Key_Down:
      if (ctrl) {
        ListActions::HandleSelected(*this, ItemAction::Open);
        return true;
      }
      [[fallthrough]];
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Right: arrowKey(e->key(), shift); return true;
    case Qt::Key_Escape: ClearSelection(); return true;
    case Qt::Key_Space: ListActions::HandleSelected(*this, ItemAction::QuickLook); return true;
    default: return false;
  }
}

void FileGrid::arrowKey(int key, bool shift) {
  const int n = CellCount();
  if (n <= 0) return;
  const int c = std::max(1, ColumnsPerRow());
  const int a = SelectionAnchor();
  int d = a;
  if (shift && mKbdSelectionIdx >= 0)
    d = mKbdSelectionIdx;
  else if (SelectionCount() == 1)
    d = GetListIndex();
  int t = 0;
  switch (key) {
    case Qt::Key_Right: t = d + 1; break;
    case Qt::Key_Left: t = d < 0 ? n - 1 : d - 1; break;
    case Qt::Key_Up: t = d < 0 ? n - 1 : d - c; break;
    default: t = d < 0 ? 0 : d + c; break;
  }
  t = std::clamp(t, 0, n - 1);
  if (shift) {
    SelectRange(std::min(t, a), std::max(t, a), Replace);
    mKbdSelectionIdx = t;
    MakeCellVisible(t);
  } else {
    SetListIndex(t);
  }
}
