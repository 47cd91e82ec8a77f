#pragma once
// The documentation window's test knobs: the page file, and what opens an
// outside address.
#include <QString>
#include <QUrl>
#include <functional>
#include <utility>

#include "core/TestPeer.h"
#include "ui/DocumentationWindow.h"

template <>
struct TestPeer<DocumentationWindow> {
  /// The page file instead of PagePath's (empty: PagePath's).
  static void SetPagePath(const QString& path) { DocumentationWindow::setPagePath(path); }
  /// What opens an outside address instead of the desktop (null: the
  /// desktop).
  static void SetOpener(std::function<void(const QUrl&)> opener) { DocumentationWindow::setOpener(std::move(opener)); }
};
