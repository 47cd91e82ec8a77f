#pragma once
// DocumentationWindow: the program's documentation page ("About
// Zelvane.html", shipped in share/zelvane/ beside the executable's prefix)
// in a window of its own, the Help menu's Documentation command.
//
// The page is shown in a QTextBrowser that never follows a link itself:
// a link within the page ("#section") scrolls to its anchor, an http or https
// address is opened by the desktop (UITools::OpenURL), and every other link
// (file:, other schemes, other local pages) is ignored.
//
// One window at most: ShowInstance() builds it on first use and brings it to
// the front; closing it (File > Close, Esc) deletes it.
//
// GUI thread only.
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "core/TestPeer.h"

class QTextBrowser;

class DocumentationWindow : public QWidget {
  Q_OBJECT
 public:
  /// The Documentation command: the one window, shown and in front.
  static DocumentationWindow* ShowInstance();
  /// The open window, or null.
  static DocumentationWindow* Existing();
  /// Where the page is looked for: share/zelvane/ of the executable's prefix
  /// (the build tree mirrors it).
  static QString PagePath();
  /// Whether a link leaves the page for the desktop: http and https only.
  static bool OpensExternally(const QUrl& url);

  /// Follows a link as a click on it does.
  void linkClicked(const QUrl& url);
  /// File > Close: closes the window; true (handled).
  bool FileClose();

  QTextBrowser* browser = nullptr;

 private:
  friend struct TestPeer<DocumentationWindow>;
  // The page file instead of PagePath's (empty: PagePath's), and what opens
  // an outside address instead of the desktop (null: the desktop).
  static void setPagePath(const QString& path);
  static void setOpener(std::function<void(const QUrl&)> opener);
  DocumentationWindow();
};
