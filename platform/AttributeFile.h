#pragma once
// The one way a file is read for what an item shows: a ".hidden" list, a
// desktop entry, an icon or its theme's index, a thumbnail, an icon file,
// the resource data beside an item, a preview. Whoever can write the
// folders a search walks (/tmp, a shared folder) chooses what such a name
// is: a FIFO without a writer blocks an open that waits, a device such as
// /dev/zero never ends, a link leads anywhere. So the file is opened
// without waiting (O_NONBLOCK, no controlling terminal), taken only when
// the open descriptor is a regular file, and read up to a bound that the
// caller picks for its kind; a final link is followed only where the
// caller says so (icon themes and application folders are made of links).
// Anything else reads as no file, and the caller shows the generic icon
// and kind.
//
// Reads are made with the calling thread's rights: in the root copy a
// reader thread reads what the search finds with its right to read; what
// a user's file names is read by callers under App::AsInvokingUser.
//
// Threads: any.
#include <cstddef>
#include <string>

namespace Platform {

enum class FinalLink { Refuse, Follow };

/// Opens `name` (relative to `dirfd`, or AT_FDCWD) for reading as above:
/// a descriptor of a regular file of at most `maxBytes`, or -1 with errno
/// (ELOOP for a refused link, EINVAL for anything but a regular file,
/// EFBIG for a larger file). The caller closes it.
int OpenAttributeFile(int dirfd, const char* name, size_t maxBytes, FinalLink link);

/// Reads such a file into `out`. A file that holds more than `maxBytes`
/// (whatever its size said when it was opened) gives EFBIG and an empty
/// `out`, unless `cut` is given: then its first `maxBytes` are kept and
/// *cut is set. 0 on success, else the errno.
int ReadAttributeFile(int dirfd, const char* name, size_t maxBytes, FinalLink link, std::string& out,
                      bool* cut = nullptr);

}  // namespace Platform
