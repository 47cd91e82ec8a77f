/*
 * Converts between file items, references and path text, mostly by handing on to the types
 * involved; only the colon form is built here, from the volume that holds the path.
 */
#include "fs/FileManager.h"

#include <unistd.h>

#include "fs/Volumes.h"

namespace FileManager {

FolderItem GetFolderItemFromFSRef(const MacFS::Ref& ref) { return FolderItem(ref.Path()); }

MacFS::Ref GetFSRefFromFolderItem(const FolderItem& item) {
  std::string path = item.NativePath();
  // The working folder is read at the time of the call; a failed getcwd, as when its path outgrows
  // the buffer, gives an empty reference.
  if (item.IsNull()) {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return MacFS::Ref();
    path = buf;
  }
  auto r = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(path);
  return r ? *r : MacFS::Ref();
}

bool IsValid(const MacFS::Ref& ref) { return ref.IsValid() && ref.Exists(); }

std::string POSIXPath(const FolderItem& item) { return item.NativePath(); }

FolderItem FolderItemFromPOSIXPath(const std::string& path) { return FolderItem(path); }

std::string ConvertPOSIXToHFSPath(const std::string& path) {
  auto list = MacFS::VolumeList::Current();
  const MacFS::Volume* v = list.ForPath(path);
  std::string volName = v ? v->name : std::string();
  // With "Data" mounted at /mnt/data, "/mnt/data/Projects/a:b" leaves "/Projects/a:b" here and
  // ends as "Data:Projects:a/b".
  std::string rest = v ? path.substr(v->mountPoint == "/" ? 1 : v->mountPoint.size()) : path;
  // A ":" inside a POSIX name is written "/" in the colon form.
  std::string out = volName;
  size_t start = 0;
  while (start < rest.size()) {
    // Leading, doubled and trailing slashes are skipped, so they add no empty names.
    if (rest[start] == '/') {
      ++start;
      continue;
    }
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(start, end - start);
    for (char& c : name)
      if (c == ':') c = '/';
    out += ':';
    out += name;
    start = end;
  }
  return out;
}

std::string StringValue(const MacFS::HFSUniStr255& name) { return MacFS::FromHFSUniStr255(name); }

}  // namespace FileManager
