#include "results/SizeText.h"

#include <QLocale>

#include "core/Config.h"
#include "core/Tr.h"

namespace SizeText {

const char* const kPad = " \xC2\xA0\xC2\xA0";

const Units& CatalogUnits() {
  static const Units units = {kPad, Tr::unit_K().toStdString(), Tr::unit_M().toStdString(), Tr::unit_G().toStdString(),
                              Tr::unit_T().toStdString()};
  return units;
}

int64_t EffectiveUnit(int64_t configured) {
  if (configured == 1000 || configured == 1024) return configured;
  return Config::UseBinaryUnits() ? 1024 : 1000;
}

namespace {

// The size in tenths of `scale` (the unit's power), rounded up: never less
// than the size, never more than the next tenth. Exact integers, so that a
// size on a unit's edge ("1,000 bytes") shows no tenth it does not have.
int64_t TenthsUp(int64_t size, int64_t scale) {
  const unsigned __int128 tenths = (unsigned __int128)(uint64_t)size * 10u;
  return int64_t((tenths + (unsigned __int128)(scale - 1)) / (unsigned __int128)scale);
}

}  // namespace

std::string Scaled(int64_t s, int64_t unit, const Units& units) {
  if (unit != 1000 && unit != 1024) unit = 1024;
  const int64_t size = s;
  int64_t scale = 1;
  int i = 0;
  std::string t;
  for (;;) {
    t = std::to_string(s);
    if (t.size() <= 3) {
      if (t.size() <= 2 && i >= 1 && size > 0) {
        const int64_t tenths = TenthsUp(size, scale);
        // Just below a hundred units the next tenth is a hundred: shown as
        // three digits, as a hundred units are.
        t = tenths >= 1000 ? std::to_string(tenths / 10)
                           : QLocale().toString(double(tenths) / 10.0, 'f', 1).toStdString();
      }
      break;
    }
    if (i == 4) break;
    s /= unit;
    scale *= unit;
    ++i;
  }
  return t + units[size_t(i)];
}

}  // namespace SizeText
