#pragma once
// A reference to one cell of a results view, as the results model sees it.
//
// The column and icon functions of a found item take a cell so that a value
// computed later in the background can refresh exactly that cell. The views
// (a higher layer) implement this interface; the model only asks whether the
// cell still names a view and makes copies of it for queued requests. A view
// reuses one object for all its rows, so the model never keeps the object it
// is given: it keeps a `Clone`.
//
// Threads: `HasList` and `Clone` are called wherever a column function runs
// (event loop or rebuild worker); `RefreshCell` may be called from a
// collector thread, so implementations post the refresh to the event loop.
#include <cstdint>
#include <memory>

class ResultsController;

class ListCellRef {
 public:
  virtual ~ListCellRef() = default;
  /// The cell's view is set (the reference object, not whether the view
  /// still exists).
  virtual bool HasList() const = 0;
  /// A new reference to the same view, row, column and owner with these
  /// three values.
  virtual std::shared_ptr<ListCellRef> Clone(bool disabled, int32_t iconSize, bool preview) const = 0;
  /// The results controller of the cell's window (an identity for
  /// cancelling a window's queued requests); may be null.
  virtual const ResultsController* Owner() const = 0;
  /// The three values given to `Clone` (fixed once a cell is cloned, so a
  /// collector thread may read them without a lock).
  virtual bool Disabled() const = 0;
  virtual int32_t IconSize() const = 0;
  virtual bool Preview() const = 0;
  /// Asks for the cell to be drawn again (deferred); `columnNeedsResort`
  /// records that the column's sort order may have changed.
  virtual void RefreshCell(bool columnNeedsResort) = 0;
  /// The requests made with this cell are a sort's, which needs the values
  /// of every row: the collectors keep them when the rows on show change
  /// (CollectionManagerQueue.h), behind the requests of painted cells.
  /// Fixed once made, as the three values given to `Clone`.
  virtual bool Lasting() const { return false; }
};
