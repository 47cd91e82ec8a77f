#pragma once
// One match as the search engine hands it up to the result set.
//
// The engine (search/) never includes results/: it describes each match with
// the facts it already has in hand when it meets it, and the result set turns
// them into a `FoundItem` (whose constructor takes exactly these fields). The
// engine fills what it read anyway; whatever a hit lacks (see `whichInfo`)
// the found item reads from the file system itself.
//
// A SearchHit is a plain value: it is made on a walker or search thread,
// moved into a batch and handed over whole; nothing in it is shared.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fs/CatalogInfo.h"
#include "fs/Ref.h"

struct SearchHit {
  /// The matching item. Its path is the item's POSIX path (raw bytes).
  MacFS::Ref item;
  /// The folder that holds the item: the folder the engine met it in (the
  /// walk's listed folder; for a fast search's hit, the folder its path
  /// names). Given, the found item takes it as the parent without a look.
  std::optional<MacFS::Ref> parent;
  /// The item's catalog name. On Linux this is the raw POSIX name (a ":" is
  /// an ordinary byte, as in MacFS::CatalogBulkInfo::ClassicName).
  std::string catalogName;
  /// The POSIX path of the folder holding the item, ending in "/" ("/" for
  /// an item in the root folder); empty when the engine had no path of the
  /// item that ends in its catalog name.
  std::string parentPath;
  /// The catalog information the engine read; only the bits in `whichInfo`
  /// are filled in.
  MacFS::FSCatalogInfo catInfo{};
  /// Catalog node ID: the low 32 bits of the inode number (2 for a volume's
  /// root folder, as the catalog numbers it).
  uint32_t nodeID = 0;
  /// The item lies on a network volume.
  bool onNetwork = false;
  /// The catalog-information bits (`SearchCriteria::WhichInfo` form) that
  /// `catInfo` holds.
  uint32_t whichInfo = 0;
  /// Device number of the item's volume; 0xFFFFFFFF when the engine did not
  /// determine it (the walk), as the found item expects.
  uint32_t deviceID = 0xFFFFFFFFu;
  /// What `whichInfo` lacks was left unread on purpose (no criterion needed
  /// it): the found item reads it on first use, not when it is made. The
  /// type is known all the same (node flags and the mode's type bits).
  bool factsLater = false;
  /// What the sink made of the hit on the thread that produced it
  /// (SearchSink::PrepareFoundItems); the engine only carries it along.
  std::shared_ptr<void> prepared;

  /// The POSIX path of the item (raw bytes): the parent path followed by
  /// the POSIX name when the parent path is known, else the reference's path.
  std::string POSIXPath() const;
};
