#pragma once
// Names whose dictionary order is not their bytes' order: accents and
// letters beyond ASCII (a Swedish Å goes last, elsewhere with the A's),
// punctuation, digits, case, a composed and a decomposed "é", "ß" and "SS".
// The tests of the results' sorts order them as QCollator does. Names equal
// once upper-cased (the name column's key: "Report" and "report", "STRASSE"
// and "Straße") come in the order of their bytes, which is also the order a
// stable sort keeps for them.
#include <string>
#include <vector>

namespace zvtest {

inline const std::vector<std::string>& DictionaryNames() {
  static const std::vector<std::string> names = {"apple",
                                                 "Banana",
                                                 "Caf\xc3\xa9 cr\xc3\xa8me",
                                                 "cherry",
                                                 "\xc3\x89"
                                                 "clair",
                                                 "\xc3\xa9lan",
                                                 "\xc3\x85ngstr\xc3\xb6m",
                                                 "zebra",
                                                 "Z\xc3\xbcrich",
                                                 "file_2",
                                                 "file-2",
                                                 "file2",
                                                 "file~2",
                                                 "a b",
                                                 "ab",
                                                 "10",
                                                 "9",
                                                 "Report",
                                                 "report",
                                                 "Caf\xc3\xa9",
                                                 "Cafe\xcc\x81",
                                                 "STRASSE",
                                                 "Stra\xc3\x9f"
                                                 "e"};
  return names;
}

}  // namespace zvtest
