#pragma once
// AppearanceManager: theme colours by brush number, read from the
// application's palette. Brush 57 (kAlternatingRowBrush) is the alternating
// row colour of lists (QPalette::AlternateBase). A brush this table does not
// know answers pure red (0xFF0000), as an unreadable theme brush always did.
//
// The palette's colour is taken with 16 bits per component and brought to 8
// bits by integer division by 255, the conversion the stored colours have
// always been made with (0x8080 -> 0x81, 0xEDED -> 0xEE); a result above 255
// (components from 0xFF00 up) is limited to 255.
//
// GUI thread (it reads the application's palette).
#include <cstdint>

#include "core/Color.h"

class QPalette;

namespace AppearanceManager {

inline constexpr int kAlternatingRowBrush = 57;

/// The brush's colour in the application's palette; 0xFF0000 for an unknown
/// brush or without a QGuiApplication.
Color ThemeColor(int brush);
/// The same from a given palette.
Color ThemeColor(int brush, const QPalette& palette);

/// Three 16-bit components as an 8-bit colour (see above).
Color From16BitComponents(uint16_t red, uint16_t green, uint16_t blue);

}  // namespace AppearanceManager
