#pragma once
// DragMimeData: the data a drag of found items carries, their file URLs made
// while the user moves to a drop target.
//
// A drag must start while the mouse button is still held, but a plain
// QMimeData wants its URLs at once, as a list of QUrl: for a million rows
// building that list took seconds on the event loop before the drag could
// start, and the platform then turned the list back into bytes at the drop.
// This data holds the rows as the list's take gave them (moved in whole, not
// copied into a list of items: for a million rows that copy alone was a turn
// of some 70 ms at the drag's start) and says up front what it offers
// ("text/uri-list"); the bytes are made from the items' paths, percent-
// encoded directly (each URL and CR LF), the same bytes the list of QUrl
// gave, and kept for the next ask. `urls()` parses them with Qt's own
// conversion of the bytes.
//
// Making them for a million items takes one to two seconds of one core, and
// the platform asks for them on the event loop at the drop, in one turn. A
// user takes a second or more to reach a drop target, so a large drag makes
// them meanwhile: its rows in slices of `kSliceItems` in row order, taken
// one after the other by up to `kHelpers` pool jobs ("zv-drag-urls", at the
// GUI thread's weight: `UI::OffLoopWaitedFor`, as the drop waits for them;
// lowered, they hardly ran on a loaded machine before the drop). Each
// slice's length is counted first (its items' encoded paths, no byte
// written); once the last is counted the whole is made at its size and each
// slice is written straight into its place, again taken one after the other,
// by the jobs and by a drop that waits, side by side: nothing is made apart
// and copied. A drop that comes before they are all written takes the
// slices no job took yet and counts or writes them itself, then waits for
// those being counted or written (one slice each, some ten to thirty
// milliseconds); a busy pool that never ran a job leaves it every slice, as
// a small drag (one slice or less) makes its bytes at the drop. Nothing
// partial is ever handed out: the bytes are every slice, each in its place
// (a slice whose items' URLs changed between its count and its write, a
// file renamed meanwhile, is made apart and the whole made again). The data
// let go of (the drag over or cancelled, its window closed) tells the jobs
// to take no more slices; those running end their slice, and the state they
// share (rows and whole included) goes with the last of them.
//
// GUI thread (as any QMimeData); the jobs read only the rows' items (each URL
// under its item's lock) and the shared state under its mutex; each slice's
// place in the whole is written by the one thread that took its write.
#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/TestPeer.h"

struct TakenRow;

class DragMimeData : public QMimeData {
 public:
  /// `rows`: the dragged rows in the order their URLs are listed; rows
  /// without an item, or whose item has no file, are left out of the URLs.
  /// More than one slice of them: the bytes start being made on pool
  /// threads at once.
  using Rows = std::vector<TakenRow>;
  explicit DragMimeData(std::shared_ptr<const Rows> rows);
  /// The jobs still making bytes take no more slices; the rows of a large
  /// drag held here alone are let go of on a pool thread.
  ~DragMimeData() override;

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;

  /// The "text/uri-list" bytes of `rows` (each URL and CR LF). Any thread.
  static QByteArray UriList(const Rows& rows);
  /// Those of rows [first, end). Any thread.
  static QByteArray UriList(const Rows& rows, size_t first, size_t end);

  static constexpr size_t kSliceItems = 8192;
  static constexpr int kHelpers = 4;

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  friend struct TestPeer<DragMimeData>;
  struct Making;
  static size_t& sliceItems();  // tests: rows per slice (0: kSliceItems)
  /// Tests: run once every slice is counted, before any is written.
  static std::function<void()>& afterCount();
  /// The URL lines of rows [first, end) appended to `out`. Any thread.
  static void appendUris(std::string& out, const Rows& rows, size_t first, size_t end);
  /// Their length, counted. Any thread.
  static size_t uriBytes(const Rows& rows, size_t first, size_t end);
  /// Them written at `to` when they fit before `limit`: the end of what was
  /// written, nullptr when they do not fit. Any thread.
  static char* writeUris(char* to, const char* limit, const Rows& rows, size_t first, size_t end);
  bool joined() const;        // tests: every slice made and joined
  size_t madeAtDrop() const;  // tests: slices the drop made itself

  std::shared_ptr<const Rows> mRows;  // never null
  std::shared_ptr<Making> mMaking;    // null: made at the drop, here
  mutable QByteArray mUriList;
  mutable bool mMade = false;
};
