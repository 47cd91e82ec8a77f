/*
 * Gathers geometry and fade requests per widget, turns them into a list of start and end states
 * when a run starts, and interpolates between these as a QVariantAnimation reports new values.
 * step() applies one eased value to the targets and emits the marks that have been passed. A
 * natural end and StopAnimation both lead to finish(), which empties the state and then reports. A
 * non-null mRun is what counts as running, so it is set and reset together with the run.
 */
#include "ui/JaqCocoaAnimation.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

QEasingCurve::Type EasingOf(JaqCocoaAnimation::Curve curve) {
  switch (curve) {
    case JaqCocoaAnimation::EaseIn: return QEasingCurve::InQuad;
    case JaqCocoaAnimation::EaseOut: return QEasingCurve::OutQuad;
    case JaqCocoaAnimation::Linear: return QEasingCurve::Linear;
    case JaqCocoaAnimation::EaseInOut:
    default: return QEasingCurve::InOutQuad;
  }
}

// Rounds to the nearest pixel: 10 to 15 at t = 0.5 is 12.5, which gives 13.
int Lerp(int a, int b, double t) { return int(std::lround(a + (b - a) * t)); }

void SetOpacity(QWidget* w, double opacity) {
  if (w->isWindow()) {
    w->setWindowOpacity(opacity);
    return;
  }
  // An opacity effect already in place is reused; an effect of another kind is replaced, and Qt
  // deletes it.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

}  // namespace

JaqCocoaAnimation::JaqCocoaAnimation(QObject* parent) : QObject(parent) {}

JaqCocoaAnimation::~JaqCocoaAnimation() {
  if (mRun) {
    // Disconnected before the stop, so nothing calls back into an object being destroyed, and
    // AnimationFinished is not emitted.
    mRun->disconnect(this);
    mRun->stop();
    delete mRun;
    mRun = nullptr;
  }
}

void JaqCocoaAnimation::Move(QWidget* target, int x, int y) {
  if (!target) return;
  Request& r = mMoveResized[target];
  // The map key is a raw pointer; this guard turns null when the widget is destroyed, which is how
  // StartAnimation knows to skip it.
  mGuards[target] = target;
  // Coordinates may be negative, so "not requested" needs a value far outside the usual range,
  // while sizes can use -1.
  if (x != kUnset) r.x = x;
  if (y != kUnset) r.y = y;
}

void JaqCocoaAnimation::Resize(QWidget* target, int width, int height) {
  if (!target) return;
  Request& r = mMoveResized[target];
  mGuards[target] = target;
  if (width >= 0) r.w = width;
  if (height >= 0) r.h = height;
}

void JaqCocoaAnimation::fade(QWidget* target, bool in) {
  if (!target) return;
  mFaded[target] = in;
  mGuards[target] = target;
}

QRect JaqCocoaAnimation::EndGeometry(QWidget* target) const {
  // During a run the stored end answers first, so requests registered meanwhile do not change it.
  for (const Animated& a : mAnimated)
    if (a.target == target) return a.end;
  auto it = mMoveResized.find(target);
  if (!target) return {};
  QRect g = target->geometry();
  if (it == mMoveResized.end()) return g;
  const Request& r = it->second;
  return QRect(r.x != kUnset ? r.x : g.x(), r.y != kUnset ? r.y : g.y(), r.w >= 0 ? r.w : g.width(),
               r.h >= 0 ? r.h : g.height());
}

bool JaqCocoaAnimation::StartAnimation(double seconds, Curve curve, const std::vector<double>& marks) {
  if (mRun) return false;
  mAnimated.clear();
  // Every registered target that still exists, with its start and end.
  std::map<QWidget*, bool> all;
  // The map serves as a set: a widget that both moves and fades gets a single entry.
  for (const auto& [w, in] : mFaded) all[w] = true;
  for (const auto& [w, r] : mMoveResized) all[w] = true;
  for (const auto& [w, unused] : all) {
    QPointer<QWidget> guard = mGuards[w];
    if (!guard) continue;
    Animated a;
    a.target = guard;
    a.start = a.end = guard->geometry();
    auto mr = mMoveResized.find(w);
    if (mr != mMoveResized.end()) {
      a.moves = true;
      // This widget is not in mAnimated yet, so its request is used: with only a width of 300
      // requested, position and height stay as they are now.
      a.end = EndGeometry(w);
    }
    auto f = mFaded.find(w);
    if (f != mFaded.end()) a.fade = f->second ? 1 : 0;
    mAnimated.push_back(a);
  }
  mMarks = marks;
  std::sort(mMarks.begin(), mMarks.end());
  mNextMark = 0;
  mRun = new QVariantAnimation(this);
  mRun->setStartValue(0.0);
  mRun->setEndValue(1.0);
  // 0.25 seconds become 250 ms; a negative duration becomes 0.
  mRun->setDuration(std::max(0, int(std::lround(seconds * 1000))));
  mRun->setEasingCurve(EasingOf(curve));
  connect(mRun, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { step(v.toDouble()); });
  connect(mRun, &QAbstractAnimation::finished, this, [this] { finish(false); });
  mRun->start();
  return true;
}

void JaqCocoaAnimation::StopAnimation() {
  if (mRun) finish(true);
}

void JaqCocoaAnimation::step(double t) {
  for (const Animated& a : mAnimated) {
    QWidget* w = a.target;
    if (!w) continue;
    if (a.moves) {
      const QRect g(Lerp(a.start.x(), a.end.x(), t), Lerp(a.start.y(), a.end.y(), t),
                    Lerp(a.start.width(), a.end.width(), t), Lerp(a.start.height(), a.end.height(), t));
      // A window that keeps its corner is only resized: no move request
      // reaches the window system.
      if (g.topLeft() == w->geometry().topLeft()) {
        if (g.size() != w->size()) w->resize(g.size());
      } else if (g != w->geometry()) {
        w->setGeometry(g);
      }
    }
    // Fades cover the full range from 0 to 1 or back, whatever opacity the target had before.
    if (a.fade >= 0) SetOpacity(w, a.fade ? t : 1.0 - t);
  }
  // Marks follow elapsed time, not the eased t: with EaseIn, mark 0.5 is due at half the duration,
  // when t is only 0.25.
  const double progress = mRun ? mRun->currentTime() / double(std::max(1, mRun->duration())) : 1.0;
  while (mNextMark < mMarks.size() && mMarks[mNextMark] <= progress + 1e-9) {
    emit AnimationReachedProgressMark(float(mMarks[mNextMark]));
    ++mNextMark;
  }
}

void JaqCocoaAnimation::finish(bool stopped) {
  QVariantAnimation* run = mRun;
  if (!run) return;
  // Disconnected first, so that stopping the run cannot lead back into step() or finish().
  run->disconnect(this);
  run->stop();
  if (!stopped) {
    // The end values exactly, whatever the last step was.
    step(1.0);
    while (mNextMark < mMarks.size()) emit AnimationReachedProgressMark(float(mMarks[mNextMark++]));
    // A completed fade-in needs no effect any more, so a control drops it; after a stop the effect
    // stays with its last opacity.
    for (const Animated& a : mAnimated) {
      if (!a.target || a.fade != 1) continue;
      if (a.target->isWindow())
        a.target->setWindowOpacity(1.0);
      else
        a.target->setGraphicsEffect(nullptr);
    }
  }
  mRun = nullptr;
  // finish() may be running inside a signal of this very object, so its deletion waits for the
  // event loop.
  run->deleteLater();
  mMoveResized.clear();
  mFaded.clear();
  mGuards.clear();
  mAnimated.clear();
  mMarks.clear();
  mNextMark = 0;
  // Emitted last, when the object is idle again, so a slot can register new targets and start
  // another run straight away.
  emit AnimationFinished(stopped);
}
