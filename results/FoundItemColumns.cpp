// The column values of found items: one sort key and one cell text per
// column type. With a cell of a view neither reads the disk: a value not
// read yet is asked from the collector of the item's device (FoundItem.h).
// Without one the key functions read what the item lacks (the facts a
// search left unread, a stale kind or label text); the size text is the one
// with logic of its own (units, the background collection of a package's
// size).
#include <QString>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/Tr.h"
#include "fs/Ref.h"
#include "results/CollectionRequests.h"
#include "results/FoundItem.h"
#include "results/ListCellRef.h"
#include "results/SizeText.h"
#include "results/TextFold.h"

namespace {
std::string padded(const char* digits) { return std::string(digits) + SizeText::kPad; }

constexpr const char* kPendingText = "\xE2\x80\xA6";

// An item that no longer exists shows its name and this in every other
// column: what it was is no fact of anything on disk.
constexpr const char* kGoneText = "-";
bool gone(const FoundItem& item) { return !item.ItemExists(); }

// A painted cell, or a sort key made for a view, never reads the disk: an
// item whose facts are still unread (with `finder`, its Finder flags and
// resource-fork size too) asks the collector of its device once and shows
// "…" (sorts as last known) meanwhile.
bool factsPendingForCell(FoundItem& item, ListCellRef* cell, bool finder) {
  auto pending = [&] { return item.FactsPending() || (finder && item.FinderFactsPending()); };
  if (!pending() || !cell || !cell->HasList()) return false;
  if (item.AskForFacts() && !CollectionRequests::Queue(item.shared_from_this(), cell->Clone(false, 0, false),
                                                       CollectionRequests::CollectionType::Facts)) {
    // No collector (a tool without the results window): read here.
    item.CancelCollectionOfFacts();
    item.LoadCellFacts();
    return false;
  }
  return pending();
}

// The resource-fork size a painted size cell adds: 0 while the Finder facts
// are unread (the collector asked for them refreshes the cell).
int64_t rsrcForCell(FoundItem& item, ListCellRef* cell) {
  if (factsPendingForCell(item, cell, true)) return 0;
  return item.RsrcLength();
}
}  // namespace

// A date never read sorts as 0, before every known date (after them
// descending); rows equal in it follow the view's tie-break.
FoundItem::SortValue FoundItem::SortableModificationDate(FoundItem& item, ListCellRef* cell) {
  if (factsPendingForCell(item, cell, false)) return int64_t(0);
  return int64_t(item.ModDate().Seconds());
}

FoundItem::SortValue FoundItem::SortableCreationDate(FoundItem& item, ListCellRef* cell) {
  if (factsPendingForCell(item, cell, false)) return int64_t(0);
  return int64_t(item.CreationDate().Seconds());
}

int64_t FoundItem::TotalSize() const {
  int64_t s = DataLength() + RsrcLength();
  if (s == 0) {
    int64_t folder = FolderSize();
    return folder >= 0 ? folder : 0;
  }
  return s;
}

// An item whose facts are unread sorts as size 0; one whose resource-fork
// size alone is unread (a change check forgot it) adds the size last read.
// A package's folder size is the one collected so far, as in the flat list.
FoundItem::SortValue FoundItem::SortableTotalSize(FoundItem& item, ListCellRef* cell) {
  if (!factsPendingForCell(item, cell, true)) return item.TotalSize();
  if (item.FactsPending()) return int64_t(0);
  const int64_t s = item.DataLength() + item.KnownRsrcLength();
  if (s != 0) return s;
  const int64_t folder = item.FolderSize();
  return folder >= 0 ? folder : 0;
}

FoundItem::SortValue FoundItem::SortableName(FoundItem& item, ListCellRef*) {
  return TextFold::Upper(item.ClassicName());
}

// A kind not read yet sorts as empty (the pending mark its cell shows would
// sort among the punctuation).
FoundItem::SortValue FoundItem::SortableKind(FoundItem& item, ListCellRef* cell) {
  std::string kind = item.Kind(cell);
  if (kind == kPendingText) kind.clear();
  return kind;
}

FoundItem::SortValue FoundItem::SortableParentName(FoundItem& item, ListCellRef*) {
  Ptr p = item.Parent();
  return p ? TextFold::Upper(p->ClassicName()) : std::string();
}

FoundItem::SortValue FoundItem::SortablePath(FoundItem& item, ListCellRef*) {
  Ptr p = item.Parent();
  return p ? p->ID() : std::string();
}

// With a cell a stale text sorts as it was last read and is asked from the
// collector, as a painted cell asks. Without one the event loop still never
// reads (a read could wait on a slow volume); the rebuild worker reads it.
FoundItem::SortValue FoundItem::SortableLabelTitle(FoundItem& item, ListCellRef* cell) {
  if (cell && cell->HasList()) return TextFold::Upper(TextualLabelTitle(item, cell));
  return TextFold::Upper(App::IsMainThread() ? item.KnownLabelOrTags() : item.LabelOrTags());
}

std::string FoundItem::TextualModificationDate(FoundItem& item, ListCellRef* cell) {
  if (gone(item)) return kGoneText;
  if (factsPendingForCell(item, cell, false)) return kPendingText;
  return dateToString(item.ModDate());
}

std::string FoundItem::TextualCreationDate(FoundItem& item, ListCellRef* cell) {
  if (gone(item)) return kGoneText;
  if (factsPendingForCell(item, cell, false)) return kPendingText;
  return dateToString(item.CreationDate());
}

std::string FoundItem::TextualTotalSize(FoundItem& item, ListCellRef* cell) {
  if (gone(item)) return padded(kGoneText);
  if (factsPendingForCell(item, cell, false)) return padded(kPendingText);
  int64_t s = item.DataLength() + rsrcForCell(item, cell);
  if (s == 0 && item.IsFolder()) {
    s = item.FolderSize();
    if (s < 0) {
      // -1 not asked for, -2 being collected; any other negative value is a
      // size the collector could not read, shown like no size at all.
      // A package is told by its name here: IsBundle would also read the
      // parent folder's ".hidden" list, a disk read while a row is painted.
      bool collect = (s == -1 || s == -2) && cell && cell->HasList() && !item.IsOnNetwork() &&
                     CalculateBundlesSizes() && MacFS::IsPackageName(item.ClassicName());
      if (!collect) return padded("-");
      // Queue once: -1 becomes -2 (pending) only for the first caller.
      int64_t notAsked = -1;
      if (item.mFolderSize.compare_exchange_strong(notAsked, -2, std::memory_order_relaxed))
        CollectionRequests::Queue(item.shared_from_this(), cell->Clone(false, 0, false),
                                  CollectionRequests::CollectionType::TotalSize);
      return padded(kPendingText);
    }
  }
  if (s == 0) return padded("0");
  // The unit is whatever the results window applied last, or the "1k=1024"
  // preference when no window has yet: never an unset unit.
  return SizeText::Scaled(s, SizeText::EffectiveUnit(Config::DefaultK()), SizeText::CatalogUnits());
}

bool FoundItem::CellLabelColor(FoundItem& item, ListCellRef* cell, Color& c) {
  if (factsPendingForCell(item, cell, true)) return false;
  return item.GetLabelColor(c);
}

std::string FoundItem::TextualName(FoundItem& item, ListCellRef*) {
  std::string n = item.ClassicName();
  return n.empty() ? Tr::Item_vanished().toStdString() : n;
}

std::string FoundItem::TextualKind(FoundItem& item, ListCellRef* cell) {
  return gone(item) ? kGoneText : item.Kind(cell);
}

std::string FoundItem::TextualParentName(FoundItem& item, ListCellRef*) {
  if (gone(item)) return kGoneText;
  Ptr p = item.Parent();
  return p ? p->ClassicName() : std::string();
}

std::string FoundItem::TextualPath(FoundItem& item, ListCellRef*) {
  if (gone(item)) return kGoneText;
  Ptr p = item.Parent();
  return p ? p->ID() : std::string();
}

// A painted cell shows the text as last read (empty before the first read)
// and asks the collector of the item's device once for a stale one; without
// a collector the request is dropped and the next paint asks again.
std::string FoundItem::TextualLabelTitle(FoundItem& item, ListCellRef* cell) {
  if (gone(item)) return kGoneText;
  if (!cell || !cell->HasList()) return item.LabelOrTags();
  if (item.TagsPending() && item.AskForTags() &&
      !CollectionRequests::Queue(item.shared_from_this(), cell->Clone(false, 0, false),
                                 CollectionRequests::CollectionType::Tags))
    item.CancelCollectionOfTags();
  return item.KnownLabelOrTags();
}
