/*
 * Shows a labelled window for a find-window request and keeps the request's search in mSearch.
 * Open chooses between reuse and a new window; both ways go through Load, which sets search, label
 * and title together.
 */
#include "app/StandInFindWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "core/Tr.h"
#include "search/SaveableSearchInfo.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"

StandInFindWindow::StandInFindWindow(const App::FindWindowRequest& request) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("FindWin"));
  auto* layout = new QVBoxLayout(this);
  mLabel = new QLabel(this);
  mLabel->setAlignment(Qt::AlignCenter);
  mLabel->setWordWrap(true);
  layout->addWidget(mLabel);
  resize(560, 240);
  Load(request);
}

void StandInFindWindow::Load(const App::FindWindowRequest& request) {
  mSearch = request.search;
  // A template whose request allows reuse raises the seed, even when Open found no window to
  // reuse.
  if (mSearch && request.asTemplate && !request.inNewWindow) mSearch->IncreaseDefaultsSeed();
  const QString title =
      mSearch && !mSearch->Title().empty() ? UITools::PrintedName(mSearch->Title()) : Tr::Find_Items();
  UITools::SetPlainText(mLabel, mSearch ? UITools::PrintedName(mSearch->Title()) : Tr::Find_Items());
  App::PositionWindow(this, QStringLiteral("FindWin"), title);
}

QWidget* StandInFindWindow::Open(const App::FindWindowRequest& request) {
  // Reuse takes a visible window without a search, so a search on show is not replaced here.
  if (!request.inNewWindow)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* win = qobject_cast<StandInFindWindow*>(w); win && win->isVisible() && !win->mSearch) {
        win->Load(request);
        win->raise();
        win->activateWindow();
        return win;
      }
  auto* win = new StandInFindWindow(request);
  win->show();
  win->raise();
  win->activateWindow();
  return win;
}

void StandInFindWindow::closeEvent(QCloseEvent* e) {
  QWidget::closeEvent(e);
  // An ignored close leaves the window open, so there is nothing to check then.
  if (e->isAccepted()) App::CheckToQuit();
}
