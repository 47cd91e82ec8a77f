#pragma once
// The one way a file is read for what an item shows: a ".hidden" list, a
// desktop entry, an icon or its theme's index, a thumbnail, an icon file,
// the resource data beside an item, a preview. Whoever can write the
// folders a search walks (/tmp, a shared folder) chooses what such a name
// is: a FIFO without a writer blocks an open that waits, a device such as
// /dev/zero never ends, and opening some devices is an act of its own (a
// watchdog armed, a serial line's modem lines changed); a link leads
// anywhere. So the name is first opened O_PATH, which opens nothing of
// what it names, and its kind is decided on that descriptor: only a regular
// file within the bound is then opened for reading, through the descriptor
// itself (/proc/self/fd/N, so it is the object just checked), without
// waiting and without a controlling terminal, and read up to a bound that
// the caller picks for its kind. A final link is followed only where the
// caller says so (icon themes and application folders are made of links).
// Anything else reads as no file, and the caller shows the generic icon and
// kind.
//
// Reads are made with the calling thread's rights. A thread that holds a
// right beyond the user's (the root copy's readers, with CAP_DAC_READ_SEARCH)
// uses it only on the object named itself: its folder is opened one
// component at a time without following a link (a link is followed only
// when root owns it), the name is opened there without following a final
// link and, when the caller knows it, checked against the identity the
// search read (device and inode). A link the name is, or one on the way,
// is read as the invoking user (the thread's effective capabilities set
// aside for the read), so it shows only what that user could read anyway.
// What a user's file names is read by callers under App::AsInvokingUser.
//
// Threads: any.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

enum class FinalLink { Refuse, Follow };

/// The object the caller means, as the search read it (ino 0: not known).
struct ItemIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
};

/// Opens `name` (relative to `dirfd`, or AT_FDCWD) for reading as above:
/// a descriptor of a regular file of at most `maxBytes`, or -1 with errno
/// (ELOOP for a refused link, EINVAL for anything but a regular file,
/// EFBIG for a larger file; with a right beyond the user's, ESTALE when the
/// name holds another object than `expect`). The caller closes it.
int OpenAttributeFile(int dirfd, const char* name, size_t maxBytes, FinalLink link, ItemIdentity expect = {});

/// Reads such a file into `out`. A file that holds more than `maxBytes`
/// (whatever its size said when it was opened) gives EFBIG and an empty
/// `out`, unless `cut` is given: then its first `maxBytes` are kept and
/// *cut is set. 0 on success, else the errno.
int ReadAttributeFile(int dirfd, const char* name, size_t maxBytes, FinalLink link, std::string& out,
                      bool* cut = nullptr, ItemIdentity expect = {});

}  // namespace Platform
