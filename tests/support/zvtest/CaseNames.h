#pragma once
// A parameterized test's name made of its case's words (the letters and
// digits of the case's `name`), for INSTANTIATE_TEST_SUITE_P.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace zvtest {
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}
}  // namespace zvtest
