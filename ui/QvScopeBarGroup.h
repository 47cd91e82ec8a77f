#pragma once
// QvScopeBarGroup: one named group of QvScopeBar items, with its collapse
// state (QvScopeBar.h says how groups collapse and are drawn).
//
// GUI thread only.
#include <QColor>
#include <QString>
#include <memory>
#include <vector>

#include "ui/QvScopeBarItem.h"

class QPainter;

class QvScopeBarGroup {
 public:
  QvScopeBarGroup(const QString& name, int mode, const QString& title) : Name(name), Title(title), Mode(mode) {}

  QString Name;
  QString Title;
  bool TitleBold = false;
  int Mode = 0;   ///< 0 one choice, 1 independent toggles
  int State = 2;  ///< 2 full, 1 title + pop-up, 0 pop-up only
  std::vector<QvScopeBarItemPtr> Items;

  /// The group's width in `state` (2 full, 1 with title, 0 without); 0 for
  /// another state or a group without items.
  int Width(int state) const;
  int PopupWidth() const;
  int TitleWidth() const;
  /// "(None)", the one marked item's title, "(Multiple)"; empty without items.
  QString PopupLabel() const;
  int DrawTitleImage(QPainter& g, int x, const QColor& color) const;
  void DrawPopupImage(QPainter& g, int x, int y) const;

 private:
  int collapsedWidth(bool withTitle) const;
  int fullWidth() const;
};
using QvScopeBarGroupPtr = std::shared_ptr<QvScopeBarGroup>;
