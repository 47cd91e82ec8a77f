#pragma once
// PaintBands: tall drawing done in bands, so the GUI thread paints it itself.
//
// Qt 6.4's raster engine hands a fill of 96 spans or more (a span is a run
// of pixels on one row: about one a row for a rectangle or a line, a few
// more where an antialiased edge crosses a row) to the threads of Qt's
// global pool, in pieces of 64 spans, and sleeps until the last piece is
// done. It does none of them itself. On a busy machine each piece first
// waits for a core: one such hand-off kept the GUI thread asleep for 99 ms.
// Fusion draws a vertical scroll bar as several such fills (the groove's
// and the handle's gradients, their lines), and scrolling a results view of
// a million rows repaints its scroll bar on every step: nearly every one of
// the GUI thread's sleeps on Qt's pool (some 52,000 hand-offs in one run of
// bench/results_win_bench) came from there.
//
// Drawn one band of rows at a time, no fill reaches 96 spans and none
// leaves the GUI thread. A band is painted by a painter of its own on the
// rows of the target picture it covers (the backing store's, for a widget):
// the same pixels, format and arithmetic, with the painter's state, clip and
// transform carried over, and the target's own clip (the region being
// repainted) as that painter's. A clip alone would not do: a style may
// replace the painter's clip (Fusion does, for the edge of the groove), and
// the fill is then the whole height again. Every pixel lies in exactly one
// band and is computed as before, so the picture is the same.
// `BandedStyle` does this for the scroll bars of every window; a widget that
// paints a tall translucent or antialiased shape of its own calls
// `PaintInBands`.
#include <QProxyStyle>
#include <QRectF>
#include <functional>

class QPainter;

namespace UI {

/// The device rows of one band. A fill gives a span a row, a few more where
/// an antialiased edge crosses a row; a line drawn in a translucent or
/// antialiased pen gives a span a pixel, so a line across a band counts its
/// length. Either stays well under the 96 that Qt splits from in a band
/// this thin of a shape some 60 pixels wide at most (a vertical scroll
/// bar). A horizontal one is left whole: only scrolling sideways repaints
/// it, and bands of columns would cut its gradients' spans (a level or two
/// of difference where a span's gradient restarts).
constexpr int kBandRows = 32;

/// Calls `paint` once for each band of `rows` device rows that `area` (in
/// the painter's coordinates) covers, with a painter that draws into that
/// band alone, as `painter` would (see above). What `paint` draws outside
/// the area's rows is lost. When the area is no taller than one band, the
/// painter rotates or shears, or its target is not a picture in memory (a
/// printer, a pixmap a platform keeps elsewhere), `paint` is given
/// `painter` itself, once. The thread of `painter`.
void PaintInBands(QPainter& painter, const QRectF& area, const std::function<void(QPainter&)>& paint,
                  int rows = kBandRows);

/// The application's style, drawing scroll bars in bands (see above);
/// everything else as the style it wraps.
class BandedStyle : public QProxyStyle {
  Q_OBJECT

 public:
  explicit BandedStyle(QStyle* base);
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
};

/// Makes the application's style a `BandedStyle` around the style it had
/// (the platform's or the one the user chose): once, after the
/// QApplication exists. GUI thread.
void DrawTallControlsInBands();

}  // namespace UI
