#pragma once
// QvScopeBar: a hand-drawn filter bar (Qt has no scope bar).
//
// A horizontal strip of named groups of toggle items, each group led by an
// optional title. A group of Mode 0 keeps exactly one item chosen (radio
// buttons); Mode 1 lets each item toggle by itself. When the bar is too
// narrow for all groups in full, groups collapse step by step from the right:
// first into "title + pop-up button showing the choice" (State 1), then into
// the pop-up alone (State 0); the first pass takes every group to State 1
// from the rightmost to the leftmost, the second to State 0 in the same
// order, and the first arrangement that fits is drawn (`Resize`).
//
// Geometry (all in the bar's own pixels): groups start at x 0 and follow one
// another with a 15-pixel gap holding a separator line; inside a group the
// title and every item are preceded by a 5-pixel gap. An item is as wide as
// its text (12 px, bold) plus the two end caps; a pop-up as wide as its label
// ("(None)", the chosen item's title or "(Multiple)") plus its caps. The hit
// test follows the drawing: an item's zone covers the gap before it and the
// item; pointer rows above 3 or below height - 3 hit no item.
//
// The ends, middles and pop-up arrows are painted with QPainter here rather
// than taken from pictures; their widths are the constants below.
//
// Scale: every width and place above is the design's, at the designed font;
// the bar is drawn magnified by Scale(), the application font's size against
// the designed one (UITools::FontScale), so its text follows the desktop's
// font as the rest of the window's does. A bar that resizes itself
// (SmartResize) is magnified no more than keeps every group's title
// (TitledWidth) within its width, and no less than the design; its height is
// the designed one magnified by the whole font scale, the drawing centred in
// it.
//
// Events: `SelectedItem` / `DeselectedItem` (item, group name, the item's
// selection before the user's action), raised only by a click on an item of
// a full group or a choice in a collapsed group's pop-up; nothing the code
// sets raises them. The pop-up is a QMenu shown with popup() (never exec()):
// the choice arrives later and is applied then.
//
// GUI thread only.
#include <QColor>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <QPointer>
#include <memory>
#include <vector>

#include <QMenu>

#include "core/TestPeer.h"
#include "ui/QvScopeBarGroup.h"
#include "ui/QvScopeBarItem.h"

class QvScopeBar : public QWidget {
  Q_OBJECT
 public:
  explicit QvScopeBar(QWidget* parent = nullptr);
  ~QvScopeBar() override;

  // Pieces of the drawing that widths depend on (pixels).
  static constexpr int kItemCap = 8;         ///< each end of an item
  static constexpr int kPopupLeftCap = 8;    ///< left end of a pop-up
  static constexpr int kPopupRightCap = 18;  ///< right end of a pop-up (the arrows)
  static constexpr int kGroupGap = 15;

  bool DrawGradientBackground = false;
  bool GroupTitleBold = true;
  QColor GroupTitleColor = QColor(0x7A, 0x7A, 0x7A);
  bool HasTopBorder = false;
  bool HasBottomBorder = true;
  int OverrideHeight = 0;
  bool SmartResize() const { return mSmartResize; }
  void SetSmartResize(bool on);

  void AppendGroup(const QString& name, int mode, const QString& title);
  void InsertGroup(int index, const QString& name, int mode, const QString& title);
  void RemoveGroup(const QString& name);
  void AppendItem(const QString& groupName, const QvScopeBarItemPtr& item);
  void InsertItem(const QString& groupName, const QvScopeBarItemPtr& item, int index);
  void RemoveItem(const QString& itemTitle, const QString& groupName);
  std::vector<QvScopeBarItemPtr> SelectedItems() const;
  void SetItemSelected(const QString& itemTitle, const QString& groupName, bool value);
  void SetTaggedItemSelected(const QVariant& tag, const QString& groupName, bool value);
  void SetTaggedItemIntermediate(const QVariant& tag, const QString& groupName, bool value);

  const std::vector<QvScopeBarGroupPtr>& Groups() const { return mGroups; }
  QvScopeBarGroup* Group(const QString& name) const;
  /// Sum of the groups' widths in their states plus the gaps (designed
  /// pixels; on the screen times Scale()).
  int RequiredWidthForCurrentGroupConfiguration() const;
  /// The least width at which every group keeps its title: every group
  /// collapsed to its title and pop-up (State 1), plus the gaps (designed
  /// pixels).
  int TitledWidth() const;
  /// Recomputes the group states for the current width (the collapse ladder).
  void Resize();
  /// How much the design is magnified on the screen (see the file comment).
  double Scale() const;

  /// The hover record: what lies under a point (tests, and the pointer code).
  /// The point is the widget's; `popupX` is in designed pixels.
  struct Hit {
    int groupIndex = -1;
    int itemIndex = -1;
    bool popup = false;
    int popupX = -1;
  };
  Hit HitTest(int x, int y) const;

 signals:
  void SelectedItem(QvScopeBarItem* item, const QString& groupName, bool wasSelected);
  void DeselectedItem(QvScopeBarItem* item, const QString& groupName, bool wasSelected);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;
  QSize sizeHint() const override;

 private:
  friend struct TestPeer<QvScopeBar>;
  void checkMouse(int x, int y);
  void showPopup(int groupIndex, int popupX);
  void popupChosen(const QString& groupName, const QString& itemTitle, bool checked);
  void collapseGroup(int index);
  int groupStart(int index) const;
  /// The designed band's height, and how far down the magnified band starts.
  int bandHeight() const;
  double bandTop(double scale) const;
  QvScopeBarItem* findTagged(const QVariant& tag, const QString& groupName, QvScopeBarGroup** group) const;

  std::vector<QvScopeBarGroupPtr> mGroups;
  bool mAllGroupsFullyCollapsed = false;
  bool mSmartResize = false;
  Hit mHover;
  bool mPressed = false;
  QPointer<QMenu> mPopup;
};
