#pragma once
// What the criteria rows' own files (FindCriteriaRows.cpp and the
// FindCriteriaRows*.cpp beside it) share; not for other files.
//
// GUI thread only.
#include <QString>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "search/SearchCriteria.h"

namespace FindCriteriaRowsDetail {

// The date picker's "never set" year.
constexpr int kUnsetYear = 3566;

inline bool Contains(const std::vector<SearchCriteria::Subjects>& list, SearchCriteria::Subjects s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The whole number a text starts with (after blanks and an optional sign);
// 0 when it starts with none. Saturates instead of overflowing.
inline int64_t LeadingNumber(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int d = text[i].unicode() - '0';
    value = value > (INT64_MAX - d) / 10 ? INT64_MAX : value * 10 + d;
  }
  return negative ? -value : value;
}

}  // namespace FindCriteriaRowsDetail
