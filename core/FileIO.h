#pragma once
// Small file helpers for the files core writes in the user's folders (the
// preference file, the log, crash reports). Every open uses O_NOFOLLOW and
// O_CLOEXEC; when the process is the root copy (App::RunsAsRoot) every file
// and folder it creates is given to the invoking user with fchown on the
// descriptor, never by path. Internal to core.
#include <string>
#include <string_view>

namespace CoreFileIO {

/// Creates `path` and its missing parents (mode 0700 for new ones). True
/// when it exists as a folder afterwards.
bool MakeFolders(const std::string& path);

/// Reads a whole file. Returns 0 on success, else the errno (ENOENT when
/// missing). `noFollow`: refuse a symbolic link (ELOOP).
int ReadWholeFile(const std::string& path, std::string& out, bool noFollow);

/// Writes all bytes (retrying short writes and EINTR). False on failure.
bool WriteAll(int fd, std::string_view bytes);

/// Replaces `path` by `bytes`: a temporary file in the same folder (mode
/// `mode`), fsync, rename over `path`. The old file stays intact on failure.
/// Returns 0 or the errno.
int ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode);

/// Opens (creating when missing, mode `mode`) for appending. -1 on failure.
int OpenForAppend(const std::string& path, unsigned mode);

/// Creates or truncates `path` for writing. -1 on failure.
int OpenForReplace(const std::string& path, unsigned mode);

/// The folder part of a path ("/a/b/c" -> "/a/b"; "c" -> ".").
std::string FolderOf(const std::string& path);

}  // namespace CoreFileIO
