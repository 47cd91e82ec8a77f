#pragma once
// HelpTag: the help tag of an item in a results view (the lists and the
// grid): the lines about its file (name, sizes, dates, owner and group,
// permissions, creator and type codes, node ID, a link's target).
//
// Several of those facts come from the disk: the owner's and the group's
// names, the permission bits, the Finder information, a link's target, and
// the resource fork's length the first time it is asked for. So the text is
// made on a pool thread ("zv-helptag"), as the collectors read the rows'
// other facts, and the tag shows when it comes back: only while its view
// exists and no newer tag was asked for, or the tag hidden, meanwhile. A view
// never waits for the disk.
//
// Threads: `Text` and `DescribeOSType` on any thread; `Show` and `Hide` on
// the GUI thread.
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

#include "core/TestPeer.h"
#include "results/FoundItem.h"

class QWidget;

class HelpTag {
 public:
  /// The tag's lines for `item`, joined by line ends; empty when the item
  /// has no file. Reads the disk.
  static QString Text(FoundItem& item);
  /// A four-character type or creator code as shown: its characters, or,
  /// when one byte is a control character, "0000000" and the code's value
  /// in upper-case hexadecimal.
  static QString DescribeOSType(uint32_t code);
  /// Makes the tag of `item` off the event loop, then shows it at
  /// `globalPos` over `view` for as long as the pointer stays in `rect`
  /// (the view's coordinates).
  static void Show(QWidget* view, FoundItem::Ptr item, const QPoint& globalPos, const QRect& rect);
  /// Hides the tag, and drops any that is still being made.
  static void Hide();

 private:
  friend struct TestPeer<HelpTag>;
  // Runs on the thread that reads an item's facts for a tag.
  static void setReadHook(std::function<void()> hook);
};
