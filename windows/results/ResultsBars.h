#pragma once
// ResultsBars: the bars around a results window's views and what they stand
// for.
//
// Above the views, the scope bar (invisible items, package contents, trashed
// items: show / hide / only) and the filter field with its target menu (the
// column the text is matched against); below them, the path bar: the path
// list of the selected item (under the flat list's splitter) and the path
// text, which names the one selected item or counts several.
//
// The bars hold the window's view options (scope modes, filter text and
// target) and tell the window by signals when the user changed one; the
// window decides what follows (a rebuild, the stored preferences). The
// window tells the bars what to show: the selection's item or count
// (`ShowItemPath`), the options again after a fill (`ShowOptions`).
//
// The path bar reads a selection of a million rows no slower than one of a
// single row: it keeps the count and, for one row, its item; the paths of
// several are read from the selection only when they are copied.
//
// GUI thread only.
#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "results/FoundItem.h"
#include "windows/results/PlainResultViews.h"

class FileListBox;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QWidget;
class QvScopeBar;
class QvScopeBarItem;

class ResultsBars final : public QObject {
  Q_OBJECT
 public:
  /// Makes the scope bar, the filter field with its menu and the path text
  /// as children of `window`, which lays them out.
  explicit ResultsBars(QWidget* window);

  QvScopeBar* ScopeBar() const { return mScopeBar; }
  /// Where the window lays the scope bar out: its place in the top row
  /// (which takes the row's spare width), and a row of its own under the
  /// top row, shown only while the scope bar is in it. The bar stays in the
  /// top row while that leaves it room for every group's title; where it
  /// does not (a narrow window), it moves to its own row, where its groups
  /// keep their titles, so the three "Show"s can be told apart.
  QWidget* ScopeBarPlace() const { return mScopeBarPlace; }
  QWidget* ScopeBarRow() const { return mScopeBarRow; }
  QLineEdit* SearchField() const { return mSearchField; }
  QMenu* SearchFieldMenu() const { return mSearchFieldMenu; }
  QLabel* PathText() const { return mPathText; }
  /// The path list the path bar fills (made by the window, in its splitter).
  void SetPathList(FileListBox* list) { mPathList = list; }

  // ---- the view options
  ScopeModes Scope() const { return mScope; }
  bool HasExclusiveFilter() const { return mHasExclusiveFilter; }
  void SetScope(ScopeModes modes);
  const QString& Filter() const { return mFilter; }
  const std::string& FilterTarget() const { return mFilterTarget; }
  /// The filter field's placeholder and the scope bar's choices shown as the
  /// options are (after a fill).
  void ShowOptions();

  // ---- the filter field
  /// Applies a text to the filter (the field's action).
  void HandleSearch(const QString& text);
  /// Chooses the filter target by its 1-based position in the field's menu.
  void HandleSearchTarget(int position, bool userChosen);
  /// Chooses the target kept in the options again (the first when it is not
  /// one of the menu's).
  void SetupSearchTypes();
  /// Types or pastes text into the filter field.
  void StartSearchEntry(const QString& text);

  // ---- the scope bar
  /// The user chose an item of a group (nothing when it was chosen already,
  /// or while the bar is set from the options).
  void ScopeItemSelected(QvScopeBarItem* item, const QString& groupName, bool wasSelected);

  // ---- the path bar
  /// Shows the selection: `count` rows, `single` the item of one. The path
  /// list is filled only with `refillPathList` (it is on show); `always`
  /// shows again what is shown already.
  void ShowItemPath(int count, FoundItem::Ptr single, bool refillPathList, bool always);
  /// Draws the path text again at the label's width.
  void DrawItemPath();
  /// The path list takes the focus only while the splitter shows it.
  void CheckPathListHeight();
  const QString& ItemPath() const { return mItemPath; }
  /// The path text stands for the selection (several items), whose paths are
  /// read from it when copied; otherwise for `PathTextItems`.
  bool PathTextOfSelection() const { return mPathTextOfSelection; }
  const std::vector<FoundItem::Ptr>& PathTextItems() const { return mPathTextItems; }
  /// The path text's menu of the three copy styles, at `pos` in the label.
  void PathTextMenu(const QPoint& pos);
  /// The paths of `items` on the clipboard in one of three styles (0 shell,
  /// 1 POSIX, 2 Mac); false when there are none. Many items are copied once
  /// their text is made off the event loop, unless another copy was asked
  /// for meanwhile (`copy`: its number, ItemActions::NewClipboardCopy,
  /// when it was asked for earlier; 0: now).
  static bool CopyPaths(std::vector<FoundItem::Ptr> items, int style, uint64_t copy = 0);
  /// Above this many items CopyPaths makes the text off the event loop.
  static constexpr size_t kPathsOnThreadAbove = 1000;

 signals:
  /// The filter text, or the target of a filter text, changed.
  void FilterChanged();
  /// The user chose another scope mode.
  void ScopeChanged();
  /// The user chose a copy style in the path text's menu.
  void PathCopyChosen(int style);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeScopeBar();
  void updateFilterText(int index);
  void setScopebarFilters(int value, const QString& groupName);

  QvScopeBar* mScopeBar = nullptr;
  QWidget* mScopeBarPlace = nullptr;
  QWidget* mScopeBarRow = nullptr;
  QLineEdit* mSearchField = nullptr;
  QMenu* mSearchFieldMenu = nullptr;
  QActionGroup* mSearchTargets = nullptr;
  QLabel* mPathText = nullptr;
  FileListBox* mPathList = nullptr;

  ScopeModes mScope;
  bool mHasExclusiveFilter = false;
  bool mSettingCheckboxes = false;
  QString mFilter;
  std::string mFilterTarget;
  std::vector<std::string> mSearchFieldTypes;
  QString mSearchFieldDescriptiveText;

  FoundItem::Ptr mSelectedItem;
  std::vector<FoundItem::Ptr> mPathTextItems;
  bool mPathTextOfSelection = false;
  bool mPathListNeedsUpdate = false;
  const FoundItem* mCurrentPathItem = nullptr;
  std::string mCurrentPathItemPath;
  int mCurrentItemCount = 0;
  QString mItemPath;
};
