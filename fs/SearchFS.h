#pragma once
// SearchFS — a volume's own catalog search (searchfs), behind a small
// library interface.
//
// Linux has no searchfs: the default library reports every volume as not
// supporting it, so the strategy rules of the search engine fall through to
// our catalog search or the walk. The class keeps the open / perform /
// close contract so the engine's code path exists and can be tested with a
// fake library (SetLibraryForTesting).
//
// Threads: one object belongs to the thread that made it. Supported() keeps
// no state and may run on the GUI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MacFS {
class SearchParams;
}

class SearchFS {
 public:
  static constexpr int32_t kComplete = 0;         ///< last batch
  static constexpr int32_t kMore = 35;            ///< more to come
  static constexpr int32_t kCatalogChanged = 16;  ///< changed meanwhile; go on

  /// The outside library's six calls. The record stream of Perform: `count`
  /// records, each a uint32 length (itself included) then an int64 file ID.
  class Library {
   public:
    virtual ~Library() = default;
    /// Bit 0 of `attrs` set when the volume supports searchfs; returns success.
    virtual bool get_vol_info(const char* path, uint32_t* attrs) = 0;
    virtual bool get_fsID(const char* path, int64_t* fsid) = 0;
    /// 0 on success, storing a non-null handle.
    virtual int catSearchOpen(void** handle, const char* path, const MacFS::SearchParams* params, int zero) = 0;
    virtual int catSearchPerform(void** handle, uint32_t* count, const uint8_t** buffer) = 0;
    /// Bytes written including the NUL; <= 0 on failure.
    virtual int getPathFromID(int64_t fsid, int64_t fileID, char* buf, int bufSize) = 0;
    /// Must do nothing for a null handle.
    virtual void catSearchClose(void** handle) = 0;
  };

  /// The Linux library: no volume supports searchfs.
  static Library& SystemLibrary();
  /// Replaces the library for tests (nullptr restores the system one). Not thread-safe.
  static void SetLibraryForTesting(Library* lib);

  /// An object for a volume path, or nullptr when searchfs is unavailable.
  static std::unique_ptr<SearchFS> Get(const std::string& volPath);
  /// Whether searchfs may be used on the volume (false on Linux).
  static bool Supported(const std::string& volPath);
  static bool available(const std::string& volPath);
  static bool getFSID(const std::string& volPath, int64_t& fsid);

  SearchFS(int64_t fsid, std::string volPath);
  ~SearchFS();  ///< calls Finish
  SearchFS(const SearchFS&) = delete;
  SearchFS& operator=(const SearchFS&) = delete;

  /// Opens the search (closing an open one first); true on success.
  bool Setup(const MacFS::SearchParams& params);
  /// The next batch of file IDs: code 0, 35 or 16 sets `ids` to the batch;
  /// any other code leaves `ids` as it was.
  int32_t Find(std::vector<int64_t>& ids);
  /// The path of a file ID; "" on failure (also for paths over 2047 bytes).
  std::string PathFromID(int64_t fileID);
  void Finish();

 private:
  int64_t mFSID;
  std::string mVolPath;
  void* mHandle = nullptr;
  std::vector<char> mPathBuf;
};
