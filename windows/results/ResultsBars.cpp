/*
 * Builds the bars' widgets and keeps the options they stand for in step with them. A user's click
 * or keystroke goes from the widget to a handler, into a member and out as a signal. Options set
 * by code go the other way, with signals blocked or mSettingCheckboxes raised, so that showing a
 * state does not count as choosing it. SetPathList must be called before CheckPathListHeight or a
 * refilling ShowItemPath, since both use the list. Copying paths shares no state with the bars: it
 * is ordered only by the clipboard copy number from ItemActions.
 */
#include "windows/results/ResultsBars.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <algorithm>

#include "core/Tr.h"
#include "fs/FileManager.h"
#include "platform/Privileges.h"
#include "ui/SmallLabel.h"
#include "ui/OffLoop.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"
#include "ui/QvScopeBar.h"
#include "windows/results/FileListBox.h"
#include "windows/results/ItemActions.h"

namespace {

std::string shellEscaped(const std::string& path) {
  static const std::string special = " \t\n\\'\"`$&*?[]{}()<>|;#~!";
  std::string out;
  for (char c : path) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

ResultsBars::ResultsBars(QWidget* window) : QObject(window) {
  mScopeBarPlace = new QWidget(window);
  mScopeBarPlace->setObjectName("scopeBarPlace");
  // The width hint is ignored, so the bar's content never forces the window wider; placeScopeBar
  // compares the width the layout really gave.
  mScopeBarPlace->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  mScopeBarPlace->setMinimumWidth(40);
  mScopeBarPlace->setMinimumHeight(26);
  auto* place = new QHBoxLayout(mScopeBarPlace);
  place->setContentsMargins(0, 0, 0, 0);
  mScopeBarRow = new QWidget(window);
  mScopeBarRow->setObjectName("scopeBarRow");
  mScopeBarRow->hide();
  auto* row = new QHBoxLayout(mScopeBarRow);
  row->setContentsMargins(0, 0, 0, 0);
  mScopeBarPlace->installEventFilter(this);
  mScopeBar = new QvScopeBar(mScopeBarPlace);
  place->addWidget(mScopeBar);
  mScopeBar->DrawGradientBackground = false;
  mScopeBar->HasTopBorder = false;
  mScopeBar->HasBottomBorder = false;
  mScopeBar->GroupTitleBold = false;
  mScopeBar->GroupTitleColor = QColor(0x7A, 0x7A, 0x7A);
  mScopeBar->OverrideHeight = 26;
  mScopeBar->SetSmartResize(true);
  mScopeBar->setMinimumHeight(26);
  mScopeBar->setMinimumWidth(40);
  mScopeBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Three groups of show / hide / only.
  struct G {
    const char* name;
    QString title;
  };
  // The group names and the tags "show", "hide" and "only" are keys: ScopeItemSelected and
  // setScopebarFilters use the same strings, so a renamed one must change in all three places.
  for (const G& g : {G{"Hidden", Tr::Filter_Invisibles()}, G{"Pkg", Tr::Filter_Package_Contents()},
                     G{"Trashed", Tr::Filter_Trashed()}}) {
    mScopeBar->AppendGroup(g.name, 0, g.title);
    mScopeBar->AppendItem(g.name, std::make_shared<QvScopeBarItem>(Tr::Filter_Show(), QVariant("show")));
    mScopeBar->AppendItem(g.name, std::make_shared<QvScopeBarItem>(Tr::Filter_Hide(), QVariant("hide")));
    mScopeBar->AppendItem(g.name, std::make_shared<QvScopeBarItem>(Tr::Filter_Only(), QVariant("only")));
  }

  mSearchField = new QLineEdit(window);
  mSearchField->setFixedWidth(199);
  mSearchField->setToolTip(Tr::Limits_the_currently_sor());
  mSearchField->setClearButtonEnabled(true);
  // textChanged also fires when code sets the text, which is why the methods that do so block the
  // field's signals first.
  connect(mSearchField, &QLineEdit::textChanged, this, [this](const QString& t) { HandleSearch(t); });
  // Its target menu: the columns a text can be matched against.
  mSearchFieldMenu = new QMenu(window);
  mSearchTargets = new QActionGroup(this);
  mSearchTargets->setExclusive(true);
  // Menu positions count from 1 while mSearchFieldTypes counts from 0: "kind" is position 2 and
  // index 1.
  int pos = 1;
  for (const char* t : {"name", "kind", "modified", "created", "size", "label", "parent", "path"}) {
    mSearchFieldTypes.push_back(t);
    QAction* a = mSearchFieldMenu->addAction(ColumnTitle(t));
    a->setCheckable(true);
    a->setData(pos);
    mSearchTargets->addAction(a);
    // Bound to triggered, which a setChecked call does not emit, so the checking done in
    // HandleSearchTarget does not call it again.
    connect(a, &QAction::triggered, this, [this, pos] { HandleSearchTarget(pos, true); });
    ++pos;
  }
  // The theme's icon, or the style's: the style's is read (an image file)
  // only when the theme has none.
  const QString findIcon = QStringLiteral("edit-find");
  QAction* menuButton = mSearchField->addAction(
      QIcon::hasThemeIcon(findIcon) ? QIcon::fromTheme(findIcon)
                                    : QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView),
      QLineEdit::LeadingPosition);
  connect(menuButton, &QAction::triggered, this,
          [this] { mSearchFieldMenu->popup(mSearchField->mapToGlobal(QPoint(0, mSearchField->height()))); });

  mPathText = new SmallLabel(window);
  UITools::MakePlain(mPathText);  // names shown as written
  mPathText->setContextMenuPolicy(Qt::CustomContextMenu);
  // A long path must not widen the window; DrawItemPath cuts the text to whatever width the label
  // gets.
  mPathText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont small = mPathText->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  mPathText->setFont(small);
}

// ---------------------------------------------------------------- view options

void ResultsBars::SetScope(ScopeModes modes) {
  // Only stores the modes; the scope bar shows them at the next ShowOptions.
  mScope = modes;
  mHasExclusiveFilter = mScope.Exclusive();
}

void ResultsBars::ShowOptions() {
  if (mSearchField->isEnabled() && mFilter.isEmpty()) mSearchField->setPlaceholderText(mSearchFieldDescriptiveText);
  // Raised while the groups are set, so that a selection reported to ScopeItemSelected meanwhile
  // changes nothing and emits no ScopeChanged.
  mSettingCheckboxes = true;
  setScopebarFilters(mScope.hidden, "Hidden");
  setScopebarFilters(mScope.packages, "Pkg");
  setScopebarFilters(mScope.trashed, "Trashed");
  mSettingCheckboxes = false;
}

// ---------------------------------------------------------------- filter field

void ResultsBars::SetupSearchTypes() {
  auto it = std::find(mSearchFieldTypes.begin(), mSearchFieldTypes.end(), mFilterTarget);
  int position = 0;
  // Without a known target the filter text is dropped too, and position 0 leads to the first
  // column. The blocker keeps the clearing from reaching HandleSearch, so no FilterChanged goes
  // out. A known target such as "size", at index 4, is chosen again as position 5.
  if (it == mSearchFieldTypes.end()) {
    mFilter.clear();
    const QSignalBlocker block(mSearchField);
    mSearchField->clear();
  } else {
    position = int(it - mSearchFieldTypes.begin());
  }
  HandleSearchTarget(position + 1, false);
}

void ResultsBars::HandleSearchTarget(int position, bool userChosen) {
  if (position < 1 || position > int(mSearchFieldTypes.size())) return;
  const QList<QAction*> actions = mSearchFieldMenu->actions();
  for (QAction* a : actions) a->setChecked(a->data().toInt() == position);
  mFilterTarget = mSearchFieldTypes[size_t(position - 1)];
  updateFilterText(position - 1);
  // With no filter text a change of column cannot change which rows match, so nothing is
  // announced.
  if (userChosen && !mFilterTarget.empty() && !mFilter.isEmpty()) emit FilterChanged();
}

// Takes the 0-based index, unlike HandleSearchTarget. The text is remembered even while a filter
// is typed or the field is disabled; ShowOptions puts it in the field later.
void ResultsBars::updateFilterText(int index) {
  QString text = Tr::Filter_0();
  text.replace("^0", ColumnTitle(mSearchFieldTypes[size_t(index)]));
  if (text == mSearchFieldDescriptiveText) return;
  mSearchFieldDescriptiveText = text;
  if (mFilter.isEmpty() && mSearchField->isEnabled()) mSearchField->setPlaceholderText(text);
}

void ResultsBars::HandleSearch(const QString& text) {
  // A change of case alone is ignored: going from "Foo" to "foo" emits nothing, and mFilter keeps
  // "Foo".
  if (text.compare(mFilter, Qt::CaseInsensitive) == 0 && text.isEmpty() == mFilter.isEmpty()) return;
  mFilter = text;
  emit FilterChanged();
}

void ResultsBars::StartSearchEntry(const QString& text) {
  QString t = text;
  // Character 127 is the delete control character, which would otherwise land in the filter as
  // text.
  t.remove(QChar(127));
  if (t.isEmpty()) return;
  // Blocks only the field's own signals, so HandleSearch runs once, from the call below, and
  // FilterChanged still goes out.
  const QSignalBlocker block(mSearchField);
  mSearchField->setText(mSearchField->text() + t);
  mSearchField->setFocus();
  // Leaves the cursor at the end with nothing selected, so the next key adds to the text instead
  // of replacing it.
  mSearchField->end(false);
  HandleSearch(mSearchField->text());
}

// ---------------------------------------------------------------- scope bar

bool ResultsBars::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mScopeBarPlace && event->type() == QEvent::Resize) placeScopeBar();
  return QObject::eventFilter(watched, event);
}

// The top row's place keeps its width wherever the bar is, so the choice
// depends on the window's width alone.
void ResultsBars::placeScopeBar() {
  const bool inTopRow = mScopeBarPlace->width() >= mScopeBar->TitledWidth();
  QWidget* to = inTopRow ? mScopeBarPlace : mScopeBarRow;
  if (mScopeBar->parentWidget() != to) {
    // The bar leaves its old layout before it changes parent. Setting a new parent hides a widget,
    // hence the show() afterwards.
    mScopeBar->parentWidget()->layout()->removeWidget(mScopeBar);
    mScopeBar->setParent(to);
    to->layout()->addWidget(mScopeBar);
    mScopeBar->show();
  }
  mScopeBarRow->setVisible(!inTopRow);
}

void ResultsBars::ScopeItemSelected(QvScopeBarItem* item, const QString& groupName, bool wasSelected) {
  if (mSettingCheckboxes || wasSelected || !item) return;
  const QString tag = item->Tag.toString();
  // "show" is 1, "only" is 2 and anything else, "hide" included, is 0; setScopebarFilters maps the
  // numbers back the same way.
  const int value = tag == "show" ? 1 : tag == "only" ? 2 : 0;
  if (groupName == "Hidden")
    mScope.hidden = value;
  else if (groupName == "Pkg")
    mScope.packages = value;
  else
    mScope.trashed = value;
  // Updated before the signal, so that a slot reading Scope() or HasExclusiveFilter() sees the new
  // choice.
  mHasExclusiveFilter = mScope.Exclusive();
  mScopeBar->SetTaggedItemIntermediate(item->Tag, groupName, true);
  emit ScopeChanged();
}

void ResultsBars::setScopebarFilters(int value, const QString& groupName) {
  const char* tag = value == 1 ? "show" : value == 2 ? "only" : "hide";
  mScopeBar->SetTaggedItemSelected(QVariant(QString(tag)), groupName, true);
}

// ---------------------------------------------------------------- path bar

void ResultsBars::ShowItemPath(int count, FoundItem::Ptr single, bool refillPathList, bool always) {
  mSelectedItem = count == 1 ? std::move(single) : nullptr;
  // Skips the work when the same single item is already shown. The old pointer is only compared,
  // never followed; the ID is compared as well, because the same address can come to stand for
  // another path.
  if (!always && mSelectedItem && mCurrentPathItem == mSelectedItem.get() && count == mCurrentItemCount &&
      mCurrentPathItemPath == mSelectedItem->ID() && !mPathListNeedsUpdate)
    return;
  if (refillPathList) mPathList->SetRows({});
  mPathTextItems.clear();
  mPathTextOfSelection = false;
  QString text;
  // The item and the folders it lies in, as the search found them: in the
  // root copy this thread reads them with the search's right to read.
  const Privileges::Scoped reading(Privileges::kDacReadSearch);
  if (mSelectedItem) {
    if (mSelectedItem->Exists()) {
      text = UITools::PrintedName(mSelectedItem->POSIXPath());
      mPathTextItems.push_back(mSelectedItem);
      if (refillPathList) {
        std::vector<FoundItem::Ptr> chain;
        // Climbs until an item has no parent, then reverses: for b.txt in a top folder a, row 0 is
        // a and row 1 is b.txt.
        for (FoundItem::Ptr p = mSelectedItem; p; p = p->Parent()) chain.push_back(p);
        std::reverse(chain.begin(), chain.end());
        std::vector<FileListModel::Row> rows;
        for (size_t i = 0; i < chain.size(); ++i) {
          FileListModel::Row r;
          r.d = std::make_shared<DisplayItem>(chain[i], int32_t(i), mPathList, false);
          r.italic = chain[i]->IsIntermediate();
          rows.push_back(std::move(r));
        }
        mPathList->SetRows(std::move(rows));
        mPathListNeedsUpdate = false;
      } else {
        // The list was not filled for this item. The flag defeats the skip test above, so a later
        // call for the same item can still fill it.
        mPathListNeedsUpdate = true;
      }
    } else {
      // mPathTextItems stays empty here, so PathTextMenu offers no copy for an item that is gone.
      text = Tr::item_has_disappeared();
    }
  } else if (count > 1) {
    text = Tr::Items_Selected_0().replace("$0", QString::number(count));
    // Their paths are read from the selection when they are copied.
    mPathTextOfSelection = true;
  }
  mItemPath = text;
  DrawItemPath();
  mCurrentItemCount = count;
  mCurrentPathItem = mSelectedItem.get();
  mCurrentPathItemPath = mSelectedItem ? mSelectedItem->ID() : std::string();
}

void ResultsBars::DrawItemPath() {
  // Cut from the end, keeping the beginning of the path.
  const QFontMetrics fm(mPathText->font());
  // mItemPath keeps the full text, so the label can be cut afresh after each resize and the
  // tooltip can show all of it.
  mPathText->setText(fm.elidedText(mItemPath, Qt::ElideRight, std::max(0, mPathText->width())));
  mPathText->setToolTip(UITools::PlainToolTip(mItemPath));
}

void ResultsBars::CheckPathListHeight() { mPathList->setEnabled(mPathList->height() > 0); }

void ResultsBars::PathTextMenu(const QPoint& pos) {
  if (mPathTextItems.empty() && !mPathTextOfSelection) return;
  auto* menu = new QMenu(mPathText->window());
  const QString styles[] = {Tr::Copy_Shell_style(), Tr::Copy_POSIX_style(), Tr::Copy_Mac_style()};
  // The loop index is the style number that PathCopyChosen carries and pathLines switches on, so
  // the order of the titles matters.
  for (int s = 0; s < 3; ++s)
    connect(menu->addAction(styles[s]), &QAction::triggered, this, [this, s] { emit PathCopyChosen(s); });
  // Each call makes a new menu. Deletion waits for the event loop, because the menu hides before
  // the chosen action's triggered signal arrives.
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  menu->popup(mPathText->mapToGlobal(pos));
}

namespace {
// Any thread.
QString pathLines(const std::vector<FoundItem::Ptr>& items, int style) {
  QStringList lines;
  for (const auto& item : items) {
    const FolderItem f = item->GetFolderItem();
    if (f.IsNull()) continue;
    const std::string path = f.NativePath();
    std::string line;
    switch (style) {
      case 0: line = shellEscaped(path); break;
      case 1: line = path; break;
      default: line = FileManager::ConvertPOSIXToHFSPath(path); break;
    }
    if (line.empty()) continue;
    lines << QString::fromStdString(line);
  }
  return lines.join('\n');
}
}  // namespace

bool ResultsBars::CopyPaths(std::vector<FoundItem::Ptr> items, int style, uint64_t copy) {
  if (items.empty()) return false;
  // The number is settled before any path is read, so copies rank by when they were asked for, not
  // by when their text is ready.
  const uint64_t mine = copy ? copy : ItemActions::NewClipboardCopy();
  if (!ItemActions::LatestClipboardCopy(mine)) return false;
  // The lines of many items (the colon form looks up each path's volume)
  // are made on a pool thread, and set unless a later copy was asked for.
  if (items.size() > kPathsOnThreadAbove) {
    // 1000 items are still handled directly, 1001 go to the pool. No owner is given, so the copy
    // does not depend on a window staying open.
    UI::OffLoop(
        "zv-copy-paths", nullptr, [items = std::move(items), style] { return pathLines(items, style); },
        [mine](QString text) {
          // Asked again because another copy may have been requested while the lines were made;
          // the older text is then dropped before any clipboard data is created.
          if (!ItemActions::LatestClipboardCopy(mine)) return;
          auto* data = new QMimeData;
          data->setText(text);
          ItemActions::SetClipboard(data);
        });
    // True here means the copy has started; the clipboard is not set yet.
    return true;
  }
  auto* data = new QMimeData;
  data->setText(pathLines(items, style));
  ItemActions::SetClipboard(data);
  return true;
}
