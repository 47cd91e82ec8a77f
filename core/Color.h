#pragma once
// A colour as the settings keep it: 0xRRGGBB, 8 bits per component. The
// preference store writes it as the dictionary {"r","g","b"} and reads such a
// dictionary back as a colour.
#include <cstdint>

struct Color {
  uint32_t rgb = 0;  ///< 0xRRGGBB; the top byte is always 0

  constexpr Color() = default;
  constexpr explicit Color(uint32_t value) : rgb(value & 0xFFFFFFu) {}
  static constexpr Color FromRGB(int r, int g, int b) {
    return Color((uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF));
  }
  constexpr int Red() const { return int((rgb >> 16) & 0xFF); }
  constexpr int Green() const { return int((rgb >> 8) & 0xFF); }
  constexpr int Blue() const { return int(rgb & 0xFF); }
  friend constexpr bool operator==(Color a, Color b) { return a.rgb == b.rgb; }
};
