#pragma once
// The size text of the results' size column, as a pure function.
//
// A size shows at most three digits, or two digits and one decimal, and its
// unit: bytes up to 999 as they are, then K, M, G and T in steps of the unit
// (1000 or 1024). The decimal is the size rounded up to the next tenth of the
// unit: never less than the size, never more by a tenth or more ("1.0 K" for
// 1,000 bytes with 1000 as the unit, "1.1 K" for 1,001). Three digits are
// the whole units, the fraction dropped. Sizes of 1000 T and more show all
// their digits in T.
#include <array>
#include <cstdint>
#include <string>

namespace SizeText {

/// A space followed by two no-break spaces: what ends every size text
/// without a unit (bytes, "0", "-", the pending marker).
extern const char* const kPad;

/// The five unit texts, index 0 (bytes, `kPad`) to 4 (T).
using Units = std::array<std::string, 5>;

/// The units from the text catalogue (" K", " M", " G", " T").
const Units& CatalogUnits();

/// The unit to divide by: 1024 or 1000. `configured` is the size unit the
/// results window last applied; anything else than 1000 or 1024 (a window
/// that has not applied its preferences yet leaves 0) falls back to the
/// "1k=1024" preference, so nothing ever divides by an unset unit.
int64_t EffectiveUnit(int64_t configured);

/// The scaled text of a size that is not 0 (steps 4 and 5 of the size text),
/// with `unit` 1000 or 1024 and the decimal separator of the current locale.
std::string Scaled(int64_t size, int64_t unit, const Units& units);

}  // namespace SizeText
