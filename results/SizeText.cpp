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

std::string Scaled(int64_t s, int64_t unit, const Units& units) {
  if (unit != 1000 && unit != 1024) unit = 1024;
  int i = 0;
  int64_t p = 0;
  std::string t;
  for (;;) {
    t = std::to_string(s);
    if (t.size() <= 3) {
      if (t.size() <= 2 && i >= 1) t = QLocale().toString(double(p + 64) / double(unit), 'f', 1).toStdString();
      break;
    }
    if (i == 4) break;
    p = s;
    s /= unit;
    ++i;
  }
  return t + units[size_t(i)];
}

}  // namespace SizeText
