#include "fs/FolderItem.h"

#include <sys/stat.h>

std::string FolderItem::Name() const {
  if (mPath.empty()) return {};
  if (mPath == "/") return "/";
  std::string p = mPath;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

FolderItem FolderItem::Parent() const {
  std::string p = mPath;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p == "/") return FolderItem();
  size_t s = p.rfind('/');
  if (s == std::string::npos) return FolderItem();
  return FolderItem(s == 0 ? "/" : p.substr(0, s));
}

FolderItem FolderItem::Child(const std::string& name) const {
  if (mPath.empty()) return FolderItem();
  return FolderItem(mPath.back() == '/' ? mPath + name : mPath + "/" + name);
}

bool FolderItem::Exists() const {
  struct stat st;
  return !mPath.empty() && ::lstat(mPath.c_str(), &st) == 0;
}

bool FolderItem::Directory() const {
  struct stat st;
  return !mPath.empty() && ::stat(mPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderItem::IsSymlink() const {
  struct stat st;
  return !mPath.empty() && ::lstat(mPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
