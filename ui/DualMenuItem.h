#pragma once
// DualMenuItem: an item whose text holds two alternatives separated by "|"
// ("Show Help Bubbles|Hide Help Bubbles"); Value() false shows the first,
// true the second. The alternatives are taken from the text at the first
// write of Value and never again; that first write always rewrites the
// text. A text without "|" has no second alternative: it is shown whole for
// both values.
//
// GUI thread only.
#include <QAction>
#include <QStringList>

class DualMenuItem : public QAction {
  Q_OBJECT
 public:
  explicit DualMenuItem(QObject* parent = nullptr) : QAction(parent) {}
  bool Value() const { return mValue; }
  void SetValue(bool value);

 private:
  QStringList mTexts;
  bool mValue = false;
  bool mInited = false;
};
