#pragma once
// The screenshots the documentation shows (scripts/screenshots runs the
// application with --screenshots <folder> under Xvfb). Each step opens one
// window; once the window is on screen it is saved as <folder>/<name>.png
// and closed, then the next step runs; after the last the application quits.
// A new window is added as a step in Screenshots.cpp.
//
// GUI thread only.
#include <QString>
#include <functional>

class QWidget;

namespace Screenshots {

struct Step {
  QString name;                    ///< file name without ".png"
  std::function<QWidget*()> open;  ///< opens the window (shown); null: skipped
  /// The window is ready for its picture (empty: as soon as it is shown);
  /// asked every 50 ms, at most 5 s.
  std::function<bool(QWidget*)> ready = {};
};

/// The steps, in order.
std::vector<Step> Steps();

/// Runs every step, saving into `folder`; `done` runs at the end.
void Take(const QString& folder, std::function<void()> done);

}  // namespace Screenshots
