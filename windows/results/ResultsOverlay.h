#pragma once
// ResultsOverlay: the progress overlay of a results window, shown over the
// views while a rebuild takes longer than half a second ("Gathering
// Data..." and, once the pass reports one, a bar).
//
// The rebuild worker reports into `Progress()`, a shared atomic fraction;
// the overlay only reads it, every 100 ms while it is shown. Half the
// window's width and height, each kept between 200 and 400 pixels, centred.
//
// GUI thread only (the progress object: any thread).
#include <QTimer>
#include <QWidget>
#include <memory>

#include "results/ProgressIndicator.h"

class ResultsOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit ResultsOverlay(QWidget* window);
  const std::shared_ptr<SharedProgress>& Progress() const { return mProgress; }
  void Show();
  void Hide();
  /// Fits the overlay to its window again.
  void WindowBoundsChanged();
  QString Message() const { return mMessage; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::shared_ptr<SharedProgress> mProgress = std::make_shared<SharedProgress>();
  QTimer mRepaint;
  QString mMessage;
};
