#pragma once
// DelegatingTimer: a timer whose owner sets its period and mode and which
// calls one procedure on every tick, on the event loop. The owner keeps it
// (usually in a std::unique_ptr member) and switches it off or drops it.
//
// The object lives on the event-loop thread (it moves itself there when made
// elsewhere). SetPeriod/SetMode may be called from any thread; from another
// thread they are posted to the event loop. Destroy it on the event-loop
// thread (or with deleteLater()). An exception thrown by the procedure goes
// to Exceptions::HandleUnhandledException.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

class DelegatingTimer : public QObject {
  Q_OBJECT
 public:
  using SimpleProc = std::function<void()>;
  enum class Mode { Off, Single, Multiple };

  /// Off; calls `callback` on each tick once a mode is set.
  explicit DelegatingTimer(SimpleProc callback);
  ~DelegatingTimer() override;

  /// Milliseconds between ticks (or before the single tick).
  void SetPeriod(int ms);
  int Period() const;
  /// Single or Multiple (re)starts the countdown; Off stops it.
  void SetMode(Mode m);
  Mode GetMode() const;

 private:
  void applyMode(Mode m, int periodMs);
  void tick();

  SimpleProc mCallback;
  QTimer mTimer;
  std::atomic<int> mPeriod{0};
  std::atomic<Mode> mMode{Mode::Off};
};
