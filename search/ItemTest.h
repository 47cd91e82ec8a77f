#pragma once
// What the item test of a criterion sees of one directory entry.
//
// The walker fills an ItemView for an entry that passed the cheap tests:
// the raw name, the path of its folder when a criterion needs it, the
// catalog record with the fields the criteria asked for (SearchSpec::
// WhatItNeeds), and the parent folder's descriptor so that the content
// test can open the entry relative to it. Nothing here owns memory: the
// views point into the walker's buffers and live for one call.
#include <fcntl.h>

#include <string_view>

#include "fs/CatalogInfo.h"

struct ItemView {
  /// The entry's raw name (POSIX form, as getdents returns it).
  std::string_view name;
  /// The POSIX path of the folder that holds the entry, without a trailing
  /// "/" ("/" for the root folder itself); empty when the caller does not
  /// have it (Path and Folder Names then fail).
  std::string_view parentPath;
  /// The catalog record; must hold what the criteria need. May be null
  /// when no criterion needs more than the name and the type.
  const MacFS::FSCatalogInfo* cat = nullptr;
  /// A hit of a fast search (true) or an entry of the walk (false).
  bool fromFastSearch = false;
  /// Whether the entry is a folder / a symbolic link (from d_type or statx).
  bool isDirectory = false;
  bool isSymlink = false;
  /// Whether the entry is a regular file (content is read only from those
  /// and from symbolic links, whose target path is searched).
  bool isRegular = true;
  /// Where the content test opens the entry: openat(dirfd, openName).
  /// openName is NUL-terminated: the entry's name with the parent folder's
  /// descriptor, or a full path with AT_FDCWD. Null: the content test fails.
  int dirfd = AT_FDCWD;
  const char* openName = nullptr;
  /// The identity (device, inode) the entry's facts were read with, when
  /// they were read with a statx (0: not known). The content test then
  /// reads only that file: a rename between the two reads would otherwise
  /// give another file's content (and size) to this entry.
  uint64_t openDev = 0;
  uint64_t openIno = 0;
};
