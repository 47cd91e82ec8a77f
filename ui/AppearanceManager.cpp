/*
 * Turns a brush number into a palette role and narrows that role's 16-bit colour to 8 bits per
 * component.
 */
#include "ui/AppearanceManager.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

namespace AppearanceManager {
namespace {
// 0xFFFF / 255 is 257, so the limit is needed to stay within a byte.
int to8(uint16_t c) { return std::min(int(c) / 255, 255); }
}  // namespace

Color From16BitComponents(uint16_t red, uint16_t green, uint16_t blue) {
  return Color::FromRGB(to8(red), to8(green), to8(blue));
}

Color ThemeColor(int brush, const QPalette& palette) {
  QPalette::ColorRole role;
  switch (brush) {
    case kAlternatingRowBrush: role = QPalette::AlternateBase; break;
    default: return Color(0xFF0000u);
  }
  // The Active group is named explicitly, so the colour stays the same when the window loses
  // focus.
  const QRgba64 c = palette.color(QPalette::Active, role).rgba64();
  return From16BitComponents(c.red(), c.green(), c.blue());
}

Color ThemeColor(int brush) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return Color(0xFF0000u);
  return ThemeColor(brush, QGuiApplication::palette());
}

}  // namespace AppearanceManager
