/*
 * Forwards lookups of localised text, the unit setting and Boolean preferences to the lower
 * layers, converting between standard and Qt strings for translations, and keeps no state.
 */
#include "search/SpecText.h"

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"

namespace SpecText {

std::string Localized(std::string_view key, std::string_view english, const std::string& lang) {
  return Tr::Lookup(key, english, QString::fromStdString(lang)).toStdString();
}

bool UseBinaryUnits() { return Config::UseBinaryUnits(); }

bool PrefBool(std::string_view key, bool def) { return App::Prefs().GetBool(key, def); }

}  // namespace SpecText
