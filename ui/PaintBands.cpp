#include "ui/PaintBands.h"

#include <QApplication>
#include <QColorSpace>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <utility>

namespace UI {

namespace {

// `band` painting as `from` does, its device shifted by `shift` from from's.
void CarryState(const QPainter& from, QPainter& band, QPoint shift, qreal dpr) {
  band.setRenderHints(from.renderHints());
  band.setCompositionMode(from.compositionMode());
  band.setOpacity(from.opacity());
  band.setPen(from.pen());
  band.setBrush(from.brush());
  band.setBrushOrigin(from.brushOrigin());
  band.setFont(from.font());
  band.setBackground(from.background());
  band.setBackgroundMode(from.backgroundMode());
  band.setLayoutDirection(from.layoutDirection());
  // The band's painter scales by its picture's ratio after its own
  // transform: undone here, so that it maps as `from` does, less the shift.
  band.setWorldTransform(from.deviceTransform() * QTransform::fromTranslate(-shift.x(), -shift.y()) *
                         QTransform::fromScale(1 / dpr, 1 / dpr));
  if (from.hasClipping()) band.setClipPath(from.clipPath());
}

}  // namespace

void PaintInBands(QPainter& painter, const QRectF& area, const std::function<void(QPainter&)>& paint, int rows) {
  QPaintEngine* engine = painter.paintEngine();
  QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
  auto* image = target && target->devType() == QInternal::Image ? static_cast<QImage*>(target) : nullptr;
  const QTransform t = painter.deviceTransform();
  if (!image || image->isNull() || rows < 1 || t.m12() != 0 || t.m21() != 0) {
    paint(painter);
    return;
  }
  // The rows to paint: the area's, within what the target lets this
  // painter reach (for a widget, the region being repainted).
  const QRegion reach = engine->systemClip().isEmpty() ? QRegion(image->rect()) : engine->systemClip() & image->rect();
  const QRect rect = t.mapRect(area).toAlignedRect() & reach.boundingRect();
  if (rect.height() <= rows) {
    paint(painter);
    return;
  }
  const qreal dpr = image->devicePixelRatio();
  const qsizetype line = image->bytesPerLine();
  // The memory the painter's engine writes: taken as it is, never detached
  // (bits() would copy a picture shared meanwhile, and the bands would land
  // in the copy while the painter goes on in the original).
  uchar* bits = const_cast<uchar*>(std::as_const(*image).constBits());
  for (int y = rect.top(); y <= rect.bottom(); y += rows) {
    // Whole rows of the picture: a span is cut nowhere it was not before,
    // so a gradient along it is computed from the same start.
    const QRect b(0, y, image->width(), std::min(rows, rect.bottom() + 1 - y));
    QImage band(bits + qsizetype(y) * line, b.width(), b.height(), line, image->format());
    band.setDevicePixelRatio(dpr);
    band.setColorSpace(image->colorSpace());
    // The band's painter may reach the band's part of what `painter` may;
    // a clip the drawing sets replaces its own clip alone, as there.
    band.paintEngine()->setSystemClip((reach & b).translated(0, -y));
    QPainter bandPainter(&band);
    CarryState(painter, bandPainter, b.topLeft(), dpr);
    paint(bandPainter);
  }
}

BandedStyle::BandedStyle(QStyle* base) : QProxyStyle(base) {}

void BandedStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
  if (control != CC_ScrollBar || !option || !painter) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  PaintInBands(*painter, QRectF(option->rect),
               [&](QPainter& band) { QProxyStyle::drawComplexControl(control, option, &band, widget); });
}

void DrawTallControlsInBands() {
  QStyle* current = QApplication::style();
  if (!current || qobject_cast<BandedStyle*>(current)) return;
  // A style of the same name, made for the wrapper to own: the current one
  // is the application's, which deletes it when replaced.
  QStyle* base = QStyleFactory::create(current->name());
  if (!base) return;  // a style that cannot be made again: left as it is
  QApplication::setStyle(new BandedStyle(base));
}

}  // namespace UI
