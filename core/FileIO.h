#pragma once
// Small file helpers for the files core writes in the user's folders (the
// preference file, the log, crash reports). Internal to core.
//
// Everything works relative to an open folder (UserFolder), so that a path
// checked once is the path written to, and every file is opened with
// O_NOFOLLOW | O_CLOEXEC. For the copy running as root (App::RunsAsRoot) the
// folder must belong to the invoking user: a folder of someone else (root's
// /etc reached through a symbolic link the user planted, say) is refused, and
// every file or folder created in it is handed to the user with fchown on the
// descriptor, never by path. The root copy also does all of it with the
// invoking user's identity (App::AsInvokingUser), so that the kernel refuses
// what that user could not do (a hard link to one of root's files, say). A
// normal copy follows symbolic links to its folders as the user set them up.
#include <string>
#include <string_view>

namespace CoreFileIO {

/// An open folder (or a failure, with its errno).
class UserFolder {
 public:
  /// Opens `path`; with `create`, makes it and its missing parents first
  /// (mode 0700, created only inside folders that pass the same checks).
  static UserFolder Open(const std::string& path, bool create);

  UserFolder(UserFolder&& o) noexcept : mFd(o.mFd), mErr(o.mErr) { o.mFd = -1; }
  UserFolder& operator=(UserFolder&&) = delete;
  UserFolder(const UserFolder&) = delete;
  ~UserFolder();

  bool ok() const { return mFd >= 0; }
  int fd() const { return mFd; }
  int error() const { return mErr; }

 private:
  UserFolder(int fd, int err) : mFd(fd), mErr(err) {}
  int mFd;
  int mErr;
};

/// Reads a whole regular file of at most `maxBytes` bytes. Returns 0 or the
/// errno (ENOENT when missing, EFBIG when larger: then nothing of it is
/// read, or no more than the limit when it grows while it is read).
int ReadWholeFile(const UserFolder& dir, const std::string& name, std::string& out, size_t maxBytes);

/// Writes all bytes (retrying short writes and EINTR). False on failure.
bool WriteAll(int fd, std::string_view bytes);

/// Replaces `name` by `bytes`: a new temporary file beside it (O_EXCL, mode
/// `mode`), fsync, rename over `name`. The old file stays intact on failure.
/// Returns 0 or the errno.
int ReplaceFile(const UserFolder& dir, const std::string& name, std::string_view bytes, unsigned mode);

/// Opens for appending, creating when missing (mode `mode`). -1 on failure.
int OpenForAppend(const UserFolder& dir, const std::string& name, unsigned mode);
/// Creates or truncates for writing. -1 on failure.
int OpenForReplace(const UserFolder& dir, const std::string& name, unsigned mode);
/// Opens or creates a lock file (read-write). -1 on failure.
int OpenLockFile(const UserFolder& dir, const std::string& name);
/// Renames inside the folder, never replacing an existing `to` (EEXIST then).
/// Returns 0 or the errno.
int Rename(const UserFolder& dir, const std::string& from, const std::string& to);

/// The folder part of a path ("/a/b/c" -> "/a/b"; "c" -> ".").
std::string FolderOf(const std::string& path);
/// The last part of a path ("/a/b/c" -> "c").
std::string NameOf(const std::string& path);

}  // namespace CoreFileIO
