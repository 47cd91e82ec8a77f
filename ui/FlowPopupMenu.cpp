#include "ui/FlowPopupMenu.h"

#include <QRegularExpression>
#include <algorithm>

FlowPopupMenu::FlowPopupMenu(QWidget* parent) : QComboBox(parent) {}

int32_t FlowPopupMenu::GetOptimalWidth() {
  int32_t widest = 0;
  const QString t = FlowText ? FlowText() : QString();
  if (!t.isEmpty()) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : t.split(lineEnd))
      widest = std::max(widest, FlowMeasure::ToInt(FlowMeasure::TextWidth(font(), line)));
  } else {
    for (int i = 0; i < count(); ++i)
      widest = std::max(widest, FlowMeasure::ToInt(FlowMeasure::TextWidth(font(), itemText(i))));
  }
  return widest + 40;
}

int32_t FlowPopupMenu::FlowOptimalWidth() { return Bound(AutoWidth ? GetOptimalWidth() : 0, width()); }
