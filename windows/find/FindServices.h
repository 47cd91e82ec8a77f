#pragma once
// FindServices — what the find window needs of the windows and services above
// it: the results window, the hand-over of results to another application,
// the relaunch with administrator rights, the user notification, the quit
// check and the window placement. The application registers each at start;
// until it does, a neutral stand-in answers (told at each hook). The find
// window never includes the results window or the application shell.
//
// Every hook is called on the GUI thread only.
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FindResults;
class QWidget;
class SaveableSearchInfo;

namespace FindServices {

/// Opens a results window for a finished search: it takes over `results`;
/// `doc` is the window's own copy of the search document. Without a hook the
/// results are dropped.
using OpenResultsHook =
    std::function<void(std::shared_ptr<FindResults> results, std::shared_ptr<SaveableSearchInfo> doc)>;
void SetOpenResultsHook(OpenResultsHook hook);
void OpenResults(std::shared_ptr<FindResults> results, std::shared_ptr<SaveableSearchInfo> doc);

/// Passes the found items to the application of a "Pass Results" criterion
/// (never through a shell), not bringing it to the front. Without a hook
/// nothing is passed.
using PassResultsHook = std::function<void(const std::string& app, const std::vector<std::string>& paths)>;
void SetPassResultsHook(PassResultsHook hook);
void PassResults(const std::string& app, const std::vector<std::string>& paths);

/// Relaunches the application as root with the given argument lines, on
/// behalf of `window`; `done(true)` when the root copy was started, `done
/// (false)` when it failed or the user cancelled. The hook may answer later
/// (asynchronously). Without a hook: `done(false)` at once ("not started").
using RelaunchAsRootHook =
    std::function<void(QWidget* window, std::vector<std::string> args, std::function<void(bool started)> done)>;
void SetRelaunchAsRootHook(RelaunchAsRootHook hook);
void RelaunchAsRoot(QWidget* window, std::vector<std::string> args, std::function<void(bool started)> done);

/// A user notification. `done(true)` when a notification service took it,
/// `done(false)` when none answered (the caller then falls back to a beep).
struct Notice {
  QString title;
  QString subtitle;
  QString informativeText;
  QString actionButtonTitle;
  QString otherButtonTitle;
  QString soundName;
};
using NotifyHook = std::function<void(const Notice& notice, std::function<void(bool delivered)> done)>;
/// Without a hook the notice goes to org.freedesktop.Notifications on the
/// session bus; no bus or no service answers `done(false)`.
void SetNotifyHook(NotifyHook hook);
void Notify(const Notice& notice, std::function<void(bool delivered)> done);

/// The application quits when no window is left and its preference allows
/// it. Called after a closing find window is gone. Without a hook: nothing.
void SetCheckToQuitHook(std::function<void()> hook);
void CheckToQuit();

/// Places a new window at the first free stored position under `key`, gives
/// it the stored width and a title unique among the open windows. Without a
/// hook the window keeps its place and title.
using PositionWindowHook = std::function<void(QWidget* window, const QString& key, const QString& title)>;
void SetPositionWindowHook(PositionWindowHook hook);
void PositionWindow(QWidget* window, const QString& key, const QString& title);

/// The system beep. Without a hook: QApplication::beep().
void SetBeepHook(std::function<void()> hook);
void Beep();

}  // namespace FindServices
