#pragma once
// The seam between found items and the background attribute collectors.
//
// A column value that is slow to get (a package's total size, the kind of an
// item on a network volume, an icon, the tags) is not computed while a cell
// paints: the item marks it pending and queues a request with the collector
// of its device. The collectors (CollectionManager, built beside this model)
// install their entry point here at start; until they do, `Queue` drops the
// request and answers false, and the item keeps showing its pending marker.
//
// A collector that serves a request writes the value into the item through
// the item's own setters (`SetFolderSize`, `Kind` without a cell, ...), which
// take the item's lock, and then asks the cell to refresh; it never writes an
// item's fields any other way. Dropping a request calls the item's
// `CancelCollectionOf...` operation.
//
// Any thread may call these functions; the installed function runs on the
// caller's thread and must not throw.
#include <functional>
#include <memory>

class FoundItem;
class ListCellRef;

namespace CollectionRequests {

/// `CollectionManager.CollectionType`; Facts: the dates and sizes the search
/// left unread and the Finder facts (FoundItemBase::LoadCellFacts); Tags:
/// the label column's text (FoundItemBase::LoadTags).
enum class CollectionType { TotalSize = 0, Kind = 1, Icon = 2, Facts = 3, Tags = 4 };

using CollectDataFn =
    std::function<void(const std::shared_ptr<FoundItem>& item, std::shared_ptr<ListCellRef> cell, CollectionType type)>;

/// Installs (or with an empty function removes) the collectors' entry point.
void SetCollectData(CollectDataFn fn);
/// `CollectionManager.CollectData`: queues the request; false when no
/// collector is installed (the request is dropped).
bool Queue(const std::shared_ptr<FoundItem>& item, std::shared_ptr<ListCellRef> cell, CollectionType type);

}  // namespace CollectionRequests
