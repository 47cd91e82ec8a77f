// Criterion lines of saved searches and the readers of their objects:
// dates, time spans and sizes. A line either is refused with
// SearchSpec::Error or makes a criterion whose line reads back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "search/SearchSpec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SearchSpec::Date d;
  (void)ParseSqlDateTime(text, d);
  int unit = 0;
  double amount = 0;
  (void)ParseRelativeDate(text, unit, amount);
  uint64_t n = 0;
  (void)SearchSpec::GetNumberWithUnit(text, n, true);
  (void)SearchSpec::GetNumberWithUnit(text, n, false);
  try {
    SearchSpecPtr s = SearchSpec::Import(text);
    const std::string line = s->Export();
    (void)SearchSpec::Import(line)->Export();
    (void)s->ObjAsSize();
  } catch (const SearchSpec::Error&) {}
  return 0;
}
