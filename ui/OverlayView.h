#pragma once
// OverlayView: the panel a results window lays over its views while it
// rebuilds them -- a translucent dark rounded rectangle centred in the
// window, a short white message ("Gathering Data...") and, once progress is
// reported, a thin white progress bar near its bottom edge.
//
// Progress crosses threads through a shared object, never through the
// widget: the overlay owns a SharedProgress (results/SharedProgress.h),
// the window hands that object to its rebuild, and the rebuild worker writes
// the fraction into it (an atomic). Either side may go first: a window that
// closes during a rebuild leaves the worker writing into an object nobody
// reads. The overlay's repaint timer (100 ms, on the GUI thread, running
// while the overlay is visible) reads the fraction and repaints when it
// changed, so however often the worker reports, the overlay paints at most
// once per tick.
//
// Geometry: half the window's content size, each side clamped to 200..400,
// centred (in a window smaller than 200 the overlay reaches past its edges).
//
// Threads: `Progress()` may be handed to any thread, and `UpdateProgress`
// only stores into it. The timer is the GUI thread's alone: it runs while
// the overlay is visible, so no report from another thread ever needs to
// start it. Everything else: the GUI thread.
#include <QString>
#include <QWidget>
#include <memory>

#include "core/TestPeer.h"
#include "results/SharedProgress.h"

class QTimer;

class OverlayView : public QWidget {
 public:
  /// A hidden overlay over `window` (its parent), message empty, no bar.
  explicit OverlayView(QWidget* window);
  ~OverlayView() override;

  /// The progress object to hand to a rebuild (the same for the overlay's
  /// lifetime).
  const std::shared_ptr<SharedProgress>& Progress() const { return mProgress; }

  /// Stores `fraction` in the progress object (below 0: no bar; above 1: a
  /// full bar); the next tick shows it. Any thread.
  void UpdateProgress(double fraction);

  /// Starts the repaint timer, sets the standard message, fits and centres
  /// the overlay and shows it.
  void Show();
  /// Stops the repaint timer and hides the overlay.
  void Hide();
  /// Fits the overlay to its window and centres it; the window calls it when
  /// it is resized, moved, restored or minimised.
  void WindowBoundsChanged();

  QString TheMsg() const { return mTheMsg; }
  /// Sets the message; its width is measured again at the next paint.
  void SetTheMsg(const QString& msg);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend struct TestPeer<OverlayView>;
  void tick();
  // The repaint timer runs.
  bool TimerRunning() const;

  std::shared_ptr<SharedProgress> mProgress;
  double mProgressRatio = -1.0;  // what the last tick read
  QTimer* mProgressUpdateTimer = nullptr;
  QString mTheMsg;
  int mTxtWidth = 0;  // 0: not measured yet
};
