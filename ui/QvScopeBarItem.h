#pragma once
// QvScopeBarItem: one toggle item of a QvScopeBar group (QvScopeBar.h says
// how items are measured and drawn).
//
// GUI thread only.
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <memory>

class QPainter;

class QvScopeBarItem {
 public:
  QvScopeBarItem(const QString& title, const QVariant& tag, const QPixmap& icon = QPixmap())
      : Title(title), Tag(tag), Icon(icon) {}

  QString Title;
  QVariant Tag;
  QPixmap Icon;

  bool Selected() const { return mSelected; }
  /// Setting either mark clears the other.
  void SetSelected(bool s) {
    mSelected = s;
    mIntermediateState = false;
  }
  bool IntermediateState() const { return mIntermediateState; }
  void SetIntermediateState(bool s) {
    mIntermediateState = s;
    mSelected = false;
  }
  bool Marked() const { return mSelected || mIntermediateState; }

  /// 0 for an empty title; else the caps (or 40 with an icon) plus the text.
  int Width() const;
  int PopupWidth() const;
  void DrawImage(QPainter& g, int x, int y, bool hover, bool drawBackground) const;

 private:
  bool mSelected = false;
  bool mIntermediateState = false;
};
using QvScopeBarItemPtr = std::shared_ptr<QvScopeBarItem>;
