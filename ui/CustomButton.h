#pragma once
// CustomButton — a push button drawn entirely by its icon (the criteria rows'
// remove buttons): the icon scaled to the button's size, a darkened copy
// while pressed, a lightened copy while disabled or while its window is not
// active (that look wins over the pressed one). A press counts only inside
// (x > 0, x < width, y > 0, y < height: the leftmost column and the top row
// do not count); the button looks pressed exactly while the pointer is over
// it, and clicked() (the Action) follows a release inside.
//
// GUI thread only.
#include <QAbstractButton>
#include <QImage>
#include <QVariant>

class CustomButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CustomButton(QWidget* parent = nullptr);
  /// The picture to show, taken when the button opens (its first show);
  /// later changes do not change what is painted.
  QImage Icon;
  /// A value for the owner; the button never reads it.
  QVariant Tag;
  /// The picture being painted now (tests).
  QImage PaintedImage() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool hitButton(const QPoint& pos) const override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  QImage mIcon;
  bool mOpened = false;
};
