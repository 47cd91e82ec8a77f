/*
 * Runs a volume's catalog search through a replaceable library, which by default reports no
 * support. Get checks support and fetches the volume's ID; then Setup opens a search, Find is
 * called for each batch, and Finish or the destructor closes it. All calls go through the shared
 * gLib pointer.
 */
#include "fs/SearchFS.h"

#include <cstring>

#include "fs/SearchParams.h"

namespace {

// Linux has no searchfs: every volume answers "not supported".
class NoSearchFSLibrary : public SearchFS::Library {
 public:
  // The call succeeds with no bits set, so available() is false and Get returns nullptr.
  bool get_vol_info(const char*, uint32_t* attrs) override {
    *attrs = 0;
    return true;
  }
  bool get_fsID(const char*, int64_t*) override { return false; }
  int catSearchOpen(void** handle, const char*, const MacFS::SearchParams*, int) override {
    *handle = nullptr;
    return 45;  // ENOTSUP on the system this interface comes from
  }
  int catSearchPerform(void**, uint32_t* count, const uint8_t** buffer) override {
    *count = 0;
    *buffer = nullptr;
    return 45;
  }
  int getPathFromID(int64_t, int64_t, char*, int) override { return 0; }
  void catSearchClose(void** handle) override { *handle = nullptr; }
};

NoSearchFSLibrary gSystem;
SearchFS::Library* gLib = &gSystem;

}  // namespace

SearchFS::Library& SearchFS::SystemLibrary() { return gSystem; }
// The pointer is not owned. Swap it only while no SearchFS object is alive: each one, even in its
// destructor, uses the library current at that moment, which may not be the one that opened its
// handle.
void SearchFS::SetLibraryForTesting(Library* lib) { gLib = lib ? lib : &gSystem; }

bool SearchFS::available(const std::string& volPath) {
  uint32_t attrs = 0;
  return gLib->get_vol_info(volPath.c_str(), &attrs) && (attrs & 1);
}

// No system-version or file-system-type exception applies on Linux: what
// the library reports is the answer.
bool SearchFS::Supported(const std::string& volPath) { return available(volPath); }

bool SearchFS::getFSID(const std::string& volPath, int64_t& fsid) {
  int64_t id = 0;
  if (!gLib->get_fsID(volPath.c_str(), &id)) return false;
  fsid = id;
  return true;
}

std::unique_ptr<SearchFS> SearchFS::Get(const std::string& volPath) {
  int64_t id = 0;
  if (!available(volPath) || !getFSID(volPath, id)) return nullptr;
  return std::make_unique<SearchFS>(id, volPath);
}

SearchFS::SearchFS(int64_t fsid, std::string volPath) : mFSID(fsid), mVolPath(std::move(volPath)), mPathBuf(2048) {}

SearchFS::~SearchFS() { Finish(); }

bool SearchFS::Setup(const MacFS::SearchParams& params) {
  if (mHandle) Finish();
  int r = gLib->catSearchOpen(&mHandle, mVolPath.c_str(), &params, 0);
  return r == 0 && mHandle != nullptr;
}

int32_t SearchFS::Find(std::vector<int64_t>& ids) {
  uint32_t count = 0;
  const uint8_t* buf = nullptr;
  int32_t code = gLib->catSearchPerform(&mHandle, &count, &buf);
  if (code != kComplete && code != kMore && code != kCatalogChanged) return code;
  ids.assign(count, 0);
  const uint8_t* p = buf;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t len;
    // Records may lie at unaligned addresses, hence memcpy. The step is the record's own length,
    // at least 12 bytes for the two fields.
    std::memcpy(&len, p, 4);
    int64_t id;
    std::memcpy(&id, p + 4, 8);
    ids[i] = id;
    p += len;
  }
  return code;
}

std::string SearchFS::PathFromID(int64_t fileID) {
  int n = gLib->getPathFromID(mFSID, fileID, mPathBuf.data(), int(mPathBuf.size()));
  if (n <= 0) return {};
  // n counts the NUL: "/a" is reported as 3 and yields 2 characters.
  return std::string(mPathBuf.data(), size_t(n - 1));
}

void SearchFS::Finish() { gLib->catSearchClose(&mHandle); }
