#pragma once
// Shared by the root copy's tests, which run in a forked child: the drop
// to the invoking user as the copy makes it at start, a step on a thread at
// rest as the attribute collectors are, and plain pictures to tell whose
// file was drawn.
#include <sys/types.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <string>
#include <thread>

#include "app/RootRelaunch.h"
#include "platform/Privileges.h"

namespace zvapp {

/// The drop the root copy makes at its start, to `user` as PKEXEC_UID
/// names it; false, with why added to `report`, when it failed.
inline bool DropAsTheRootCopy(uid_t user, std::string& report) {
  ::setenv("PKEXEC_UID", std::to_string(user).c_str(), 1);
  ::unsetenv("SUDO_UID");
  std::string why;
  if (RootRelaunch::BecomeInvokingUser(why)) return true;
  report += "the drop failed: " + why + "\n";
  return false;
}

/// `fn()` on a new thread holding the right to read, as a collector does.
template <class Fn>
auto OnReader(Fn fn) {
  decltype(fn()) out{};
  std::thread reader([&] {
    Privileges::AtRest(Privileges::Role::Reader);
    out = fn();
  });
  reader.join();
  return out;
}

/// A 48-pixel square of one colour.
inline QImage Solid(QColor c) {
  QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
  img.fill(c);
  return img;
}

}  // namespace zvapp
