#pragma once
// VolumesSheet: the special-folders sheet over the preferences window. It
// lists the special-folder rules, one row per folder with two boxes,
// Exclude (skipped by searches) and Slow (a volume searched by walking its
// folders rather than by the fast search), and lets the user add folders
// (the + button, dropping folders on the list), remove them (the - button,
// Backspace or Delete, the context menu) and reveal them.
//
// The sheet never edits the rules it is given: it builds a new group from
// its rows (mPaths) and hands that group to the caller only when the user
// presses OK; Cancel hands back nothing.
//
// A Slow box is offered only on a volume: "/" or a mount point (a folder
// below a mount point is no volume). "/Volumes/<name>" also counts, the form
// a rule for a volume that is not mounted now keeps, so such a rule survives
// a round through the sheet.
//
// At the designed font the sheet has its designed size and places; at a
// larger font its heading and buttons grow to their font's line and the
// sheet widens to hold the heading on one line, as far as its screen has
// room (there the heading wraps).
//
// Shown through UI::Show (window-modal, asynchronous). GUI thread only.
#include <QDialog>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>

#include "fs/FolderItem.h"
#include "prefs/VolumesList.h"
#include "search/SpecialFolderGroup.h"

class FlowLayouter;
class FlowPushButton;
class QLabel;
class QMenu;
class QToolButton;

class VolumesSheet : public QDialog {
  Q_OBJECT
 public:
  using Handling = SpecialFolderGroup::Handling;
  /// Called once the user leaves the sheet: true and the sheet's new group
  /// after OK; false and null after Cancel.
  using Done = std::function<void(bool accepted, std::unique_ptr<SpecialFolderGroup> rules)>;

  /// Shows the sheet over `parent`, filled from `rules` (null: empty list;
  /// never changed), and returns it. `done` runs when the user leaves it,
  /// unless `parent` is gone by then.
  static VolumesSheet* Present(QWidget* parent, const SpecialFolderRules* rules, Done done);

  /// Adds one rule as a row; false (nothing changes) when refused: a Slow
  /// rule for a path that is no volume, or a path the rules already hold.
  bool addPath(const std::string& path, Handling handling);
  /// A chosen or dropped item: an alias (symbolic link) stands for its
  /// target, a file for its folder; added as Exclude. Beeps when refused.
  void addItem(const FolderItem& item);
  /// Removes every selected row and its rule.
  void removeSelected();
  /// The - button is enabled exactly when a row is selected.
  void listChanged();
  /// "/" , a mount point, or "/Volumes/<name>" (a trailing "/" ignored).
  static bool isPOSIXPathAVolume(const std::string& path);

  /// The row's tag: the path exactly as it was added.
  static std::string RowTag(const QTreeWidgetItem* row);

  // The handlers.
  void addRowBut_Action();
  void subRowBut_Action() { removeSelected(); }
  void acceptBut_Action();
  void cancelBut_Action();
  void lb_DropObject(const std::vector<std::string>& paths);
  bool lb_KeyDown(int key);
  void lb_CellAction(int row, int column);
  /// The context menu (Reveal in Finder, a separator, Remove); the caller
  /// owns it. Each entry's data is its tag ("reveal", "remove").
  QMenu* lb_ConstructContextualMenu();
  void lb_ContextualMenuAction(const QString& tag);

  const SpecialFolderGroup& Paths() const { return *mPaths; }
  bool Accepted() const { return mAccepted; }

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  VolumesList* lb = nullptr;
  QToolButton* addRowBut = nullptr;
  QToolButton* subRowBut = nullptr;
  FlowPushButton* cancelBut = nullptr;
  FlowPushButton* acceptBut = nullptr;
  FlowLayouter* FlowLayouter1 = nullptr;

  static constexpr int kMinWidth = 383;
  static constexpr int kMinHeight = 280;
  static constexpr int kMargin = 20;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  explicit VolumesSheet(QWidget* parent);
  void CreateControls();
  void lb_Open();
  void resort();
  /// Sizes the sheet and its controls for its font and its screen (that of
  /// `parent`'s window).
  void fitToFont(QWidget* parent);
  /// Places every control for a sheet of `size`.
  void place(const QSize& size);
  int headingHeight(int width) const;
  int neededHeight(int width) const;

  std::unique_ptr<SpecialFolderGroup> mPaths;
  bool mAccepted = false;
  bool mIgnoreEvents = false;
  int mSortColumn = -1;
  Qt::SortOrder mSortOrder = Qt::AscendingOrder;
  int mButtonHeight = 24;
  int mToolButtonSize = 20;
  bool mFitting = false;
};
