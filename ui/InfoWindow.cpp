#include "ui/InfoWindow.h"

#include <QAction>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <algorithm>

#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/ControlGeometry.h"
#include "ui/FlowControls.h"

InfoWindow::InfoWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  // File > Close (Ctrl+W) closes the window while it is in front.
  Menu::AddHandler(this, Menu::Name::FileClose, [this] { return FileClose(); });
}

void InfoWindow::PlaceAtTopRight() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  // Never past the screen's left edge: a window as wide as the screen's
  // room starts at that edge.
  const int left = std::max(avail.x(), avail.x() + avail.width() - width() - 30);
  setGeometry(left, avail.y() + 30, width(), height());
}

bool InfoWindow::FileClose() {
  close();
  return true;
}

void InfoWindow::AdjustLabelHeight(QLabel* label) {
  if (!label) return;
  QFont f;  // the label's family and size only
  f.setFamily(label->font().family());
  if (label->font().pixelSize() > 0)
    f.setPixelSize(label->font().pixelSize());
  else
    f.setPointSizeF(label->font().pointSizeF());
  const QRectF box = QFontMetricsF(f).boundingRect(QRectF(0, 0, label->width(), 1e6),
                                                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, label->text());
  const int needed = FlowMeasure::ToInt(box.height() * 1.15);
  UITools::Resize(this, width(), height() + needed - label->height());
}
