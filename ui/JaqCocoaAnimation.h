#pragma once
// JaqCocoaAnimation — animates windows and controls: a new left, top, width
// or height, or a fade in or out, for any number of targets in one run.
//
// The caller registers what should happen to each target (Move, Resize,
// FadeIn, FadeOut; a Move and a Resize of one target combine, a later request
// for a field replaces an earlier one), then starts the run with a duration,
// a timing curve and optional progress marks. Geometry is a window's content
// area on the screen (QWidget::geometry of a window) or a control's place in
// its parent; fields that were not requested keep their start values, so a
// window that is only resized keeps its top-left corner.
//
// Never blocking: the run is a QVariantAnimation on the event loop, and
// StartAnimation returns at once. AnimationReachedProgressMark is emitted
// once per mark as the run passes it (marks not yet passed when the run ends
// are emitted then, before the end); AnimationFinished(stopped) follows the
// end or StopAnimation, after which the object is idle and empty again and
// can be used anew.
//
// Only the targets registered when the run started are animated and
// written: registrations made while a run goes on stay pending and are
// dropped with it. A target destroyed during the run is skipped. A fade-out
// leaves the control transparent (its visibility stays as it was); a fade-in
// removes the transparency at the end. Windows fade through their opacity.
//
// GUI thread only.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

class QVariantAnimation;
class QWidget;

class JaqCocoaAnimation : public QObject {
  Q_OBJECT
 public:
  enum Curve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

  explicit JaqCocoaAnimation(QObject* parent = nullptr);
  ~JaqCocoaAnimation() override;

  /// Free for the user; never read here.
  QVariant Tag;

  void Move(QWidget* target, int x, int y);
  void Resize(QWidget* target, int width, int height);
  void FadeIn(QWidget* target) { fade(target, true); }
  void FadeOut(QWidget* target) { fade(target, false); }

  /// Starts the run over `seconds`; false (nothing changes) while a run goes
  /// on. Marks are fractions of the run (0..1).
  bool StartAnimation(double seconds, Curve curve, const std::vector<double>& marks = {});
  /// Ends a running run where it stands (AnimationFinished(true)); nothing
  /// when idle.
  void StopAnimation();
  bool IsRunning() const { return mRun != nullptr; }

  /// The geometry a registered or running target ends with (its current
  /// geometry when it has no request).
  QRect EndGeometry(QWidget* target) const;

 signals:
  void AnimationFinished(bool stopped);
  void AnimationReachedProgressMark(float progress);

 private:
  static constexpr int kUnset = -65535;
  struct Request {
    int x = kUnset, y = kUnset, w = -1, h = -1;
  };
  struct Animated {
    QPointer<QWidget> target;
    QRect start, end;
    bool moves = false;
    int fade = -1;  // -1 none, 0 out, 1 in
  };
  void fade(QWidget* target, bool in);
  void step(double t);
  void finish(bool stopped);

  std::map<QWidget*, Request> mMoveResized;
  std::map<QWidget*, bool> mFaded;
  std::map<QWidget*, QPointer<QWidget>> mGuards;
  std::vector<Animated> mAnimated;
  std::vector<double> mMarks;
  size_t mNextMark = 0;
  QVariantAnimation* mRun = nullptr;
};
