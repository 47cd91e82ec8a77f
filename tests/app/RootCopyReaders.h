#pragma once
// Shared by the root copy's tests of what its readers show: a step on a
// thread at rest as the attribute collectors are, and plain pictures to
// tell whose file was drawn.
#include <QColor>
#include <QImage>

#include <thread>

#include "platform/Privileges.h"

namespace zvapp {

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
