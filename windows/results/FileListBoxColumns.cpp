// FileListBox: the columns (types, the default widths fitted to the font,
// switching a column on or off, moving one), their widths fitted to the
// list's width, and the column preferences.
#include "windows/results/FileListBox.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLocale>
#include <QRect>
#include <QResizeEvent>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "results/FoundItem.h"
#include "results/SizeText.h"

namespace {

constexpr int kMinColumnWidth = 30;

QString joined(const std::vector<std::string>& types) {
  QStringList l;
  for (const std::string& t : types) l << QString::fromStdString(t);
  return l.join(',');
}

// The room a whole date and a whole size take at `font`, the cell's margins
// of the painting added, and the room of a date without its time (what a
// date column cut by the ellipsis still says).
struct TextRooms {
  int date = 0, size = 0, day = 0;
};

// Every form a size text takes (bytes; three digits or two and a decimal
// in each unit, at the edges where one form turns into the next), in both
// unit systems, each digit drawn as the font's widest: the widest of them
// is the widest size the column can show.
int sizeRoom(const QFontMetrics& fm) {
  QChar widestDigit = u'0';
  for (char16_t d = u'1'; d <= u'9'; ++d)
    if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widestDigit)) widestDigit = QChar(d);
  int room = 0;
  for (int64_t unit : {int64_t(1000), int64_t(1024)}) {
    int64_t scale = 1;
    for (int power = 0; power <= 4; ++power, scale *= unit)
      for (int64_t times : {1, 10, 100, 1000})
        for (int64_t off : {int64_t(-1), int64_t(0)}) {
          // 1000 T and more show all their digits: sizes no file has.
          if (power == 4 && times == 1000 && off == 0) continue;
          const int64_t bytes = times * scale + off;
          if (bytes <= 0) continue;
          QString text = QString::fromStdString(SizeText::Scaled(bytes, unit, SizeText::CatalogUnits()));
          for (QChar& c : text)
            if (c.isDigit()) c = widestDigit;
          room = std::max(room, fm.horizontalAdvance(text));
        }
  }
  return room;
}

TextRooms textRooms(const QFont& font) {
  const QFontMetrics fm(font);
  constexpr int kMargins = 10;
  TextRooms r;
  const QLocale locale;
  for (int month = 1; month <= 12; ++month) {
    const QDateTime when(QDate(2026, month, 28), QTime(23, 58, 58));
    const std::string text = FoundItem::dateToString(MacFS::UTCDateTime::FromUnix(when.toSecsSinceEpoch(), 0));
    r.date = std::max(r.date, fm.horizontalAdvance(QString::fromStdString(text)) + kMargins);
    r.day = std::max(
        r.day, fm.horizontalAdvance(locale.toString(when.date(), QLocale::ShortFormat) + QChar(0x2026)) + kMargins);
  }
  r.day = std::min(r.day, r.date);
  r.size = sizeRoom(fm) + kMargins;
  return r;
}

}  // namespace

// ---------------------------------------------------------------- columns

void FileListBox::Open() {
  mOpened = true;
  if (!mState.contentTypes.empty()) SetColumnTypes(joined(mState.contentTypes));
}

void FileListBox::resetColWidths() {
  mFittedDefaults = FittedDefaultWidths(font());
  mState.widthForType = mFittedDefaults;
  mState.userWidths.clear();
  mPrivateColTypesBackup.clear();
}

// The widths and directions of the columns set up, remembered under their
// types: the widths the columns were given, not what the fix narrowed them
// to in order to make them fit.
void FileListBox::rememberShown() {
  for (size_t i = 0; i < mPrivateColTypesBackup.size(); ++i) {
    if (int(i) < mWidths.ColumnCount()) mState.widthForType[mPrivateColTypesBackup[i]] = mWidths.Given(int(i));
    if (i < mColSortDir.size()) mState.sortDirForType[mPrivateColTypesBackup[i]] = mColSortDir[i];
  }
}

// A border drag sets the widths it changes: every fixed column whose width
// the drag's ladder changed (the one whose edge was grabbed often keeps its
// width, what its neighbours give and take being the change) is the user's
// from now on, stored and kept at a later font, never below the room of
// its text (a date, a size). The proportional columns' shares are stored
// in any case.
void FileListBox::resizeColumnByDrag(int column, int width, bool first) {
  std::vector<QString> before;
  for (const ColumnWidthModel::Column& c : mWidths.Columns()) before.push_back(c.expression);
  if (!mWidths.ResizeColumn(column, width, first)) return;
  for (int i = 0; i < mWidths.ColumnCount() && size_t(i) < mPrivateColTypesBackup.size(); ++i) {
    const QString& now = mWidths.At(i).expression;
    if (now != before[size_t(i)] && !ColumnWidthModel::IsProportional(now))
      mState.userWidths.insert(mPrivateColTypesBackup[size_t(i)]);
  }
  applyWidths();
  FixColumnWidths(false);
  viewport()->update();
}

// The Name column keeps room for a dozen characters of the list's font (and
// the ellipsis of a cut name) after what comes before them in the cell: the
// width fix narrows the other columns before it, down to their least (Kind
// its minimum, a date its day, a size whole). In the tree what comes before
// is the row's indentation, of the deepest row shown, and its disclosure
// triangle, and the matches there are drawn in bold. Where the rows go so
// deep that this is more than the list has, the columns are wider than the
// list and it scrolls sideways: a deep row's name is never cut to nothing.
int FileListBox::readableNameWidth() const {
  if (mReadableText < 0) {
    QFont f = font();
    if (IsHierarchical()) f.setBold(true);
    // A dozen characters as names have them, capitals and digits among the
    // small letters (a font's average character is a small letter's: a
    // dozen of those hold nine of a name in capitalised words); a cut name
    // ends in an ellipsis, after them. Measured in fractions of a pixel, as
    // the cut is made, and rounded up.
    const QFontMetricsF fm(f);
    static const QString kAlphanumerics =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    const qreal dozen =
        std::max(fm.averageCharWidth() * 12, fm.horizontalAdvance(kAlphanumerics) * 12 / kAlphanumerics.size());
    mReadableText = int(std::ceil(dozen + fm.horizontalAdvance(QChar(0x2026))));
  }
  const int plain = mReadableText + mFirstColumnOffset + (IsHierarchical() ? kDisclosureWidth : 0);
  const int indent = IsHierarchical() ? mModel->DeepestRow() * kIndentWidth : 0;
  return std::max(kMinColumnWidth, plain + indent);
}

// The Name column's minimum as the rows and the font have it now.
void FileListBox::applyNameRoom() {
  if (mWidths.ColumnCount() > 0 && ContentType(0) == "name") mWidths.SetMinWidth(0, readableNameWidth());
}

// The rows, the font or the first column's offset changed: when the Name
// column's minimum follows, the width fix applies it in this turn. Left to
// a later one, a Name column widened to a deeper row's room made the columns
// wider than the list meanwhile: a horizontal scroll bar came and went again,
// and a list scrolled to its end showed another first row once it went.
void FileListBox::noteNameRoom() {
  if (mClosing || mWidths.ColumnCount() == 0 || ContentType(0) != "name") return;
  if (readableNameWidth() == mWidths.At(0).minWidth) return;
  FixColumnWidths(false);
  if (mFixTimer.isActive()) FixColumnWidthsNow();
}

std::map<std::string, QString> FileListBox::FittedDefaultWidths(const QFont& font) {
  // The default widths are points of a small system font; the list's font
  // here is often larger. A date and a size must show whole: the fixed
  // columns widen by what the longest date needs, and the date and size
  // columns to at least the room of their longest text.
  const TextRooms rooms = textRooms(font);
  const int date = rooms.date, size = rooms.size;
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

// A width the user set at one font is no reason to cut dates or sizes at a
// larger one: a stored fixed width of a date or size column is at least the
// room of its whole text at the list's font now.
void FileListBox::keepUserWidthsToText() {
  const TextRooms rooms = textRooms(font());
  for (const std::string& type : mState.userWidths) {
    auto w = mState.widthForType.find(type);
    if (w == mState.widthForType.end() || ColumnWidthModel::IsProportional(w->second) ||
        ColumnWidthModel::IsHidden(w->second))
      continue;
    const int room = type == "modified" || type == "created" ? rooms.date : type == "size" ? rooms.size : 0;
    if (ColumnWidthModel::Value(w->second) < room) w->second = QString::number(room);
  }
}

void FileListBox::changeEvent(QEvent* e) {
  QTableView::changeEvent(e);
  if (e->type() != QEvent::FontChange || mClosing) return;
  applyRowHeight();
  mReadableText = -1;
  noteNameRoom();
  // The fixed widths the user never set follow the font (the defaults fitted
  // to it); those the user set and the proportional ones stay.
  std::map<std::string, QString> fitted = FittedDefaultWidths(font());
  if (fitted == mFittedDefaults) return;
  rememberShown();
  for (auto& [type, width] : mState.widthForType)
    if (!mState.userWidths.count(type) && !ColumnWidthModel::IsProportional(width)) width = fitted[type];
  keepUserWidthsToText();
  mFittedDefaults = std::move(fitted);
  if (mPrivateColTypesBackup.empty()) return;  // no columns set up yet
  mPrivateColTypesBackup.clear();
  SetColumnTypes(joined(mState.contentTypes));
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
    rememberShown();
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
  const TextRooms rooms = textRooms(font());
  for (const std::string& type : t) {
    auto w = mState.widthForType.find(type);
    // A cut date or size says less than a cut kind or tag; what a date or
    // size column has beyond its text goes first.
    const bool date = type == "modified" || type == "created";
    const bool yieldsLast = date || type == "size";
    cols.push_back({w != mState.widthForType.end() ? w->second : QStringLiteral("*"),
                    type == "name" ? readableNameWidth() : kMinColumnWidth, 0, yieldsLast,
                    date             ? rooms.date
                    : type == "size" ? rooms.size
                                     : 0,
                    date             ? rooms.day
                    : type == "size" ? rooms.size
                                     : 0});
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
  applyNameRoom();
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
  applyNameRoom();
  mWidths.FixNow();
  applyWidths();
  columnsResized();
}

void FileListBox::columnsResized() {
  if (!mOpened || mClosing || mPrefsID.empty()) return;
  if (!mPrefsSaveTimer.isActive()) mPrefsSaveTimer.start();
}

// The list's area (the viewport) changed size. The columns fit its new
// width before the view sets its scroll ranges: a list narrowed by its
// vertical scroll bar (rows coming in) otherwise had a sideways range for a
// turn, and a horizontal scroll bar that came and went again. The current
// row, shown whole before, stays shown whole when the area gets lower: a
// horizontal scroll bar comes as deeper rows widen the names beyond what the
// list has (after a reveal has scrolled to its row, say), or the window was
// made lower.
void FileListBox::resizeEvent(QResizeEvent* e) {
  const QModelIndex current = currentIndex();
  const QRect before = current.isValid() ? visualRect(current) : QRect();
  const bool keep = e->size().height() < e->oldSize().height() && before.isValid() && before.top() >= 0 &&
                    before.bottom() < e->oldSize().height();
  if (mOpened && mWidths.ColumnCount() > 0) FixColumnWidthsNow();
  QTableView::resizeEvent(e);
  if (keep && currentIndex() == current && visualRect(current).bottom() >= viewport()->height()) scrollTo(current);
}

// ---------------------------------------------------------------- preferences

void FileListBox::PrefsSave() {
  mPrefsSaveTimer.stop();
  if (mPrefsID.empty()) return;
  ColumnState s = mState;
  for (int i = 0; i <= MaxColumn(); ++i) {
    const std::string t = ContentType(i);
    if (i < mWidths.ColumnCount()) s.widthForType[t] = mWidths.Given(i);
    if (i < int(mColSortDir.size())) s.sortDirForType[t] = mColSortDir[size_t(i)];
  }
  App::Prefs().SetValue(mPrefsID, ColumnPrefs::Record(s));
  ++mPrefsSaves;
}

void FileListBox::PrefsLoad() {
  if (mPrefsID.empty()) return;
  const PlistValue stored = App::Prefs().Value(mPrefsID);
  if (!ColumnPrefs::Load(stored, mState)) return;
  // A stored fixed width that is a default fitted to the standard list font
  // or to this list's font is no width the user set (a record may hold
  // them): it follows the font.
  QFont standard = QApplication::font(this);
  standard.setPointSize(App::SmallSystemFontSize());
  const std::map<std::string, QString> standardDefaults = FittedDefaultWidths(standard);
  for (auto it = mState.userWidths.begin(); it != mState.userWidths.end();) {
    const QString width = mState.WidthOf(*it);
    const auto s = standardDefaults.find(*it);
    const auto f = mFittedDefaults.find(*it);
    if ((s != standardDefaults.end() && width == s->second) || (f != mFittedDefaults.end() && width == f->second)) {
      mState.widthForType[*it] = f != mFittedDefaults.end() ? f->second : ColumnTypes::DefaultWidth(*it);
      it = mState.userWidths.erase(it);
    } else {
      ++it;
    }
  }
  keepUserWidthsToText();
  // The record replaces what the columns remember: the widths and
  // directions of the set-up before it are not read back over it.
  mPrivateColTypesBackup.clear();
  SetColumnTypes(joined(mState.contentTypes));
}
