#pragma once
// FileListPainter: how a results list (FileListBox) draws its cells. It is
// the list's item delegate, and it runs the list's paint loop.
//
// The loop draws the cells in view itself, not QTableView::paintEvent: Qt's
// asks the selection model about each cell it draws, and each answer walks
// every selected range (some 20 ms a paint with ten thousand ranges
// selected, on every scroll). Here the selected cells of the rows to draw
// are read once per paint, from the selection's known runs of whole rows
// when it has them (a binary search), else from one walk over its ranges.
// The rest is what Qt's paint does for this list (no grid, spans, hidden or
// moved rows, nor Qt's alternating colours; the drop indicator is never
// shown, the list takes no drop): the same cells, rectangles and option
// state.
//
// Each cell: the background (alternating rows, the sorted column a little
// darker, the drop-target row), in the first column the disclosure triangle
// of a folder row (the tree), the item's icon and its label highlight, then
// the text in the colour the row calls for. Nothing here reads a file:
// texts come from the column functions with the list's cell reference
// (values still being collected show a placeholder and refresh their cell
// later), icons from FoundItemIcons (generic until the collector has made
// the real one), and pixmaps from a cache shared by every list, keyed by the
// icon's identity and size. The texts' layouts and elided forms are kept
// per list and font (CellTexts, a bounded number), and a paint's dates read
// the local zone once (FoundItemBase::LocalDates). Painting a row costs the
// same for ten rows as for a million.
//
// It reads the list through its public face. GUI thread only.
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <memory>
#include <unordered_map>
#include <vector>

class FileListBox;
class FoundItem;

class FileListPainter : public QStyledItemDelegate {
 public:
  explicit FileListPainter(FileListBox* list);

  /// Draws the list's cells in `region` (viewport coordinates); `option` is
  /// the view's item option.
  void PaintCells(const QRegion& region, const QStyleOptionViewItem& option);
  /// Where the rows are, as the vertical header `rows` has them: every row
  /// is as high as the others (the header's fixed default size; no row is
  /// hidden or moved), so a row's place is its number times that height.
  /// The header's own answers search its sections' start positions, which
  /// it makes again for every section after each insertion or removal of
  /// rows: a pass over a million in the open tree, on the paint after every
  /// slice of an opening. Where the rows are not even, the header answers.
  struct RowPlaces {
    explicit RowPlaces(const QHeaderView& rows);
    /// The visual row at `y` (viewport coordinates); -1 when none.
    int VisualRowAt(int y) const;
    /// The top of row `row` (viewport coordinates) and its height.
    int Top(int row) const;
    int Height(int row) const;

   private:
    const QHeaderView& mRows;
    bool mEven = false;
    int mHeight = 0, mOffset = 0, mCount = 0, mLength = 0;
  };
  /// The background painted for a cell (false: none of its own).
  bool CellBackgroundColor(int row, int column, bool selected, QColor& out) const;
  /// What the cells' texts cost, kept per font (the list's, its bold and
  /// italic forms; a few at most):
  ///  * SurelyFits tells whether a text surely fits in its room without
  ///    laying it out: a text of simple characters (printable ASCII,
  ///    Latin-1 and Latin Extended-A letters, the general punctuation such
  ///    as "…") whose width (the advances of its characters and the kerning
  ///    of each pair, each measured once per font and kept) stays a pixel
  ///    within. Such a text is drawn as it is, without asking Qt for its
  ///    elided form (a layout of its own for every cell of every frame).
  ///    False says nothing.
  ///  * Shown is the text as its room shows it: the text when it surely
  ///    fits, else its elided form (QFontMetrics::elidedText, kept for the
  ///    text with the width it was made for).
  ///  * Draw draws a text of simple characters as QPainter::drawText draws
  ///    it in a rectangle (one line, left or right aligned, centred
  ///    vertically; the same glyphs at the same places, clipped the same
  ///    way) from a layout kept for the text, made once instead of once
  ///    per cell per frame. A bounded number of layouts is kept per font.
  ///    False: not such a text, drawn by nothing.
  class CellTexts {
   public:
    bool SurelyFits(const QFont& font, const QString& text, int width);
    QString Shown(const QFont& font, const QString& text, int width);
    bool Draw(QPainter& p, const QRect& r, bool right, const QString& text);
    /// The room a text is drawn in for the room `cell`: the cell itself,
    /// or where the font's line is higher than the cell, a room as high as
    /// the line that places its glyphs in the cell (the caller clips to the
    /// cell).
    QRect Room(const QFont& font, const QRect& cell);
    /// The layouts and the elided forms kept per font, at most.
    static constexpr size_t kLayoutsPerFont = 1024;

   private:
    struct Font {
      explicit Font(const QFont& f) : font(f), metrics(f) {}
      qreal Advance(char16_t c);
      qreal Kerning(char16_t a, char16_t b);
      QFont font;
      QFontMetricsF metrics;
      std::unordered_map<char16_t, qreal> advance;
      std::unordered_map<uint32_t, qreal> kerning;
      std::unordered_map<QString, std::unique_ptr<QTextLayout>> layouts;
      std::unordered_map<QString, std::pair<int, QString>> elided;  // width, form
    };
    Font& fontFor(const QFont& font);
    // The fonts met.
    std::vector<std::unique_ptr<Font>> mFonts;
  };

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QPixmap iconPixmap(FoundItem& item, bool dimmed) const;

  FileListBox* mList;
  // The texts drawn (a paint is const to Qt).
  mutable CellTexts mTexts;
};
