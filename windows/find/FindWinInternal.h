#pragma once
// What the find window's own files (FindWin.cpp, FindWinWhere.cpp,
// FindWinSearch.cpp, FindWinSearchEnd.cpp, FindWinDocuments.cpp) share; not
// for other files.
//
// GUI thread only.
#include <sys/stat.h>

#include <QString>
#include <string>

#include "platform/PathParts.h"
#include "ui/PrintedText.h"
#include "windows/find/FindWin.h"

namespace FindWinDetail {

inline bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A path's last name as the window shows it: its control and direction
// characters visible, as every list shows a name.
inline QString NameOfPath(const std::string& path) {
  if (path == "/") return QStringLiteral("/");
  return UITools::PrintedName(Platform::NameOf(path));
}

}  // namespace FindWinDetail
