/*
 * Collects the folders of one search in two lists that run side by side: the path at an index and
 * the identity read for it, if there was one. Apart from the one-item constructor, adding goes
 * through a linear duplicate check, which compares identities when both are known and otherwise
 * stats the paths afresh. Every append must extend both lists, since the check and the merging of
 * groups index them together.
 */
#include "search/SearchSourcesGroup.h"

#include <stdexcept>

namespace {

// Works on the text alone: "/a/b/" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string parentOf(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // "a/b/" names b
  size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

SearchSourcesGroup::SearchSourcesGroup(const std::string& item) {
  mItems.push_back(item);
  mIds.emplace_back();
}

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

bool SearchSourcesGroup::has(const std::string& path, const std::optional<Identity>& id) const {
  for (size_t i = 0; i < mItems.size(); ++i) {
    // Two identities read compare as they were read; without one, the
    // paths are looked at now.
    if (id && mIds[i] ? *id == *mIds[i] : SameAs(mItems[i], path)) return true;
  }
  return false;
}

void SearchSourcesGroup::AddItem(const std::string& path) {
  std::string item = path;
  struct stat st {};
  bool read = ::stat(item.c_str(), &st) == 0;
  // Anything that is not a folder (a file, a missing item) stands for its folder.
  if (!read || !S_ISDIR(st.st_mode)) {
    item = parentOf(item);
    // Read again so that the stored identity is the folder's and not the file's. If this fails
    // too, the folder is still added, without an identity.
    read = ::stat(item.c_str(), &st) == 0;
  }
  const std::optional<Identity> id = read ? std::optional<Identity>(Identity{st.st_dev, st.st_ino}) : std::nullopt;
  if (has(item, id)) return;
  mItems.push_back(item);
  mIds.push_back(id);
}

void SearchSourcesGroup::AddFolder(const std::string& path, const struct stat& st) {
  const Identity id{st.st_dev, st.st_ino};
  if (has(path, id)) return;
  mItems.push_back(path);
  mIds.emplace_back(id);
}

void SearchSourcesGroup::AddGroup(const SearchSourcesGroup* other) {
  if (!other) return;
  for (size_t i = 0; i < other->mItems.size(); ++i) {
    const std::optional<Identity>& id = other->mIds[i];
    if (!id) {
      AddItem(other->mItems[i]);
    } else if (!has(other->mItems[i], id)) {
      mItems.push_back(other->mItems[i]);
      mIds.push_back(id);
    }
  }
}
