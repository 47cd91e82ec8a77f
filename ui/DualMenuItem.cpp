#include "ui/DualMenuItem.h"

void DualMenuItem::SetValue(bool value) {
  if (mTexts.isEmpty()) mTexts = text().split(QLatin1Char('|'));
  if (mInited && mValue == value) return;
  mInited = true;
  mValue = value;
  const int part = value && mTexts.size() > 1 ? 1 : 0;
  // Without a "|" the whole text stands for both values.
  setText(mTexts.value(part));
}
