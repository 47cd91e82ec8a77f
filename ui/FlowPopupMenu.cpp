#include "ui/FlowPopupMenu.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

FlowPopupMenu::FlowPopupMenu(QWidget* parent) : QComboBox(parent) {}

int32_t FlowPopupMenu::GetOptimalWidth() {
  int32_t widest = 0;
  const QString t = FlowText ? FlowText() : QString();
  if (!t.isEmpty()) {
    // Many pop-ups measure one long text (every subject, every verb) in the
    // same font: each pair is measured once. The widths of a font and a text
    // never change; a handful of pairs is all a session meets.
    static QHash<QString, int32_t> measured;
    const QString key = font().key() + QChar(0x1F) + t;
    if (auto it = measured.constFind(key); it != measured.cend()) return *it + 40;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : t.split(lineEnd))
      widest = std::max(widest, FlowMeasure::ToInt(FlowMeasure::TextWidth(font(), line)));
    if (measured.size() >= 64) measured.clear();
    measured.insert(key, widest);
  } else {
    for (int i = 0; i < count(); ++i)
      widest = std::max(widest, FlowMeasure::ToInt(FlowMeasure::TextWidth(font(), itemText(i))));
  }
  return widest + 40;
}

int32_t FlowPopupMenu::FlowOptimalWidth() { return Bound(AutoWidth ? GetOptimalWidth() : 0, width()); }
