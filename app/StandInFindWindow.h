#pragma once
// The find window's stand-in: a plain window that shows which search it was
// opened with, registered as the find-window opener until the find window's
// own side registers itself. It lets the application start, open documents
// and quit end to end. Closing it runs App::CheckToQuit.
//
// GUI thread only.
#include <QWidget>
#include <memory>

#include "ui/AppShell.h"

class QLabel;

class StandInFindWindow final : public QWidget {
  Q_OBJECT
 public:
  explicit StandInFindWindow(const App::FindWindowRequest& request);

  /// The opener: a new window (or the first untouched one when the request
  /// allows reuse), shown.
  static QWidget* Open(const App::FindWindowRequest& request);

  const std::shared_ptr<SaveableSearchInfo>& Search() const { return mSearch; }
  void Load(const App::FindWindowRequest& request);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  std::shared_ptr<SaveableSearchInfo> mSearch;
  QLabel* mLabel = nullptr;
};
