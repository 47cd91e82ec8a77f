// Saved searches in text and JSON form, as a file the user opens: reading
// never aborts; what reads is prepared for a search as the driver and the
// window prepare it (no failed internal check), its argument list read
// again is the same search, and the file the program writes of it opens
// again as the same search.
#include <syslog.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Exceptions.h"
#include "fs/SearchParams.h"
#include "search/SaveableSearchInfo.h"
#include "FuzzHome.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zvfuzz::MakeHome();
  // A failed internal check is a finding, not a log line.
  Exceptions::SetSystemLogObserverForTesting([](int level, const std::string& message) {
    if (level == LOG_ERR && message.rfind("Assertion error", 0) == 0) __builtin_trap();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SaveableSearchInfo info;
  if (!info.LoadText(std::string(reinterpret_cast<const char*>(data), size), "/fuzz/A Search.zvn")) return 0;
  info.ParseArgs(true);
  if (!info.ArgsHasBadItems && SearchSpec::ValidateCombinations(info.ArgsSearchSpecs)) {
    for (bool network : {false, true}) {
      MacFS::SearchParams params;
      bool needsItemCheck = false, needsParentPath = false, needsSearchFS = false;
      if (!SearchSpec::SetParams(info.ArgsSearchSpecs, params, SearchSpec::Date(std::chrono::seconds(1797000000)),
                                 network, false, needsItemCheck, needsParentPath, needsSearchFS))
        continue;
      for (const SearchSpecPtr& s : info.ArgsSearchSpecs) {
        (void)s->WhatItNeeds();
        (void)s->NameTest("Report 2024.txt", 15);
        (void)s->CheckName("/home/ann/Report 2024.txt");
      }
    }
  }
  // Written back and read again: the same argument list.
  info.UpdateArgs(false, false);
  const std::vector<std::string> args = info.Args();
  SaveableSearchInfo again;
  again.SetTitleAndArgs(info.Title(), args);
  again.ParseArgs(false);
  again.UpdateArgs(false, false);
  if (again.Args() != args) __builtin_trap();

  // Saved to a file and opened again. A search the writer refuses (a line
  // end inside a line) is no finding; one it writes must open.
  static const std::string file = zvfuzz::MakeHome() + "/Written.zvn";
  if (!info.WriteTo(file, false)) return 0;
  const std::vector<std::string> written = info.Args();
  SaveableSearchInfo reopened;
  if (!reopened.Load(file)) __builtin_trap();
  reopened.UpdateArgs(false, false);
  if (reopened.Args() != written) __builtin_trap();
  return 0;
}
