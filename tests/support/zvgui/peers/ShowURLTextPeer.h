#pragma once
// The link text's test knob: what receives the addresses it would open.
#include <QUrl>
#include <functional>
#include <utility>

#include "core/TestPeer.h"
#include "ui/ShowURLText.h"

template <>
struct TestPeer<ShowURLText> {
  /// Receives the addresses that would be opened (empty: the desktop).
  static void SetOpener(std::function<void(const QUrl&)> opener) { ShowURLText::setOpener(std::move(opener)); }
};
