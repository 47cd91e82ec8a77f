#pragma once
// The few services of the lower layers that the criteria code reads:
// localised lists, preferences and the unit setting, in one place so that
// each is read the same way everywhere in this folder. Any thread.
#include <string>
#include <string_view>

namespace SpecText {

/// The localised text of `key`, or `english` when there is no translation.
std::string Localized(std::string_view key, std::string_view english, const std::string& lang);
/// The preference "1k=1024" (binary size units).
bool UseBinaryUnits();
/// A Boolean preference with its default.
bool PrefBool(std::string_view key, bool def);

}  // namespace SpecText
