#include "search/SearchSourcesGroup.h"

#include <sys/stat.h>

#include <stdexcept>

namespace {

std::string parentOf(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // "a/b/" names b
  size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

SearchSourcesGroup::SearchSourcesGroup(const std::string& item) { mItems.push_back(item); }

SearchSourcesGroup::SearchSourcesGroup(const std::vector<std::string>& items) {
  for (const std::string& p : items) AddItem(p);
}

const std::string& SearchSourcesGroup::SingleItem() const {
  if (mItems.empty()) throw std::out_of_range("SearchSourcesGroup::SingleItem on an empty group");
  return mItems.front();
}

bool SearchSourcesGroup::SameAs(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return a == b;
}

void SearchSourcesGroup::AddItem(const std::string& path) {
  std::string item = path;
  struct stat st {};
  // Anything that is not a folder (a file, a missing item) stands for its folder.
  if (::stat(item.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) item = parentOf(item);
  for (const std::string& have : mItems)
    if (SameAs(have, item)) return;
  mItems.push_back(item);
}

void SearchSourcesGroup::AddGroup(const SearchSourcesGroup* other) {
  if (!other) return;
  for (const std::string& p : other->Items()) AddItem(p);
}
