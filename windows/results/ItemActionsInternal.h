#pragma once
// What the item actions' own files (ItemActions.cpp, ItemActionsTrash.cpp,
// ItemActionsContextMenu.cpp) share; not for other files.
//
// GUI thread only, but for `services`, which any thread may call.
#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "windows/results/ItemActions.h"

namespace ItemActions::detail {

/// The window of a view, safe to keep across questions and background work.
struct HostRef {
  ResultsViewHost* host = nullptr;
  QPointer<QWidget> widget;
  bool hadWidget = false;
  /// The window, or null once it went away.
  ResultsViewHost* get() const { return hadWidget && !widget ? nullptr : host; }
  QWidget* window() const { return get() ? widget.data() : nullptr; }
  /// What a completion is bound to (the application when there is no window).
  QObject* context() const { return widget ? static_cast<QObject*>(widget.data()) : qApp; }
};

/// The services in use: the defaults with the test's members over them.
Services services();
HostRef hostOf(FileListBoxInterface& view);
using SharedItems = ResultsViewHost::SharedItems;
/// `items` shared with the window's check, moved in (no copy). Let go of on
/// the event loop by their last owner, many of them go to a pool thread:
/// that owner may be a completion or a report's answer as well as the
/// check. Any thread.
SharedItems share(Items items);
/// Tells the window (while it is there) that the items may have changed.
void tellWindow(const HostRef& host, SharedItems items, bool invalidateRows, bool force);
Items itemsOf(std::vector<TakenRow> rows);
bool altHeld();
bool ctrlHeld();
/// What reveal and the properties window call when nothing showed their
/// files: one alert for the action, however many of its requests failed.
std::function<void()> notShownReport(const HostRef& host);
/// Opens the items' existing files with `app` (null: each with its own).
void openItems(const HostRef& host, const Items& items, const FolderItem& app);
/// Asks whether to go on with an action on `count` items; `more` is added
/// to the explanation.
void confirm(FileListBoxInterface& view, int count, const QString& verb, const QString& detail, const QString& more,
             std::function<void(bool)> done);

}  // namespace ItemActions::detail
