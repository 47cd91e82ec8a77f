#include "results/FindResults.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "core/Exceptions.h"
#include "platform/Allocator.h"
#include "results/FindResultsSink.h"
#include "search/SearchHit.h"

namespace {
// Below this a set's memory is not worth a walk of every arena.
constexpr size_t kTrimAfterItems = 10000;

void AdviseHugePages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Room for `more` items. The array grows under the set's lock, while the
// walkers wait for it: out of the arena of whichever walker holds the lock,
// a growth of megabytes costs a system call per page (an arena of a thread
// grows one page at a time). Past a megabyte it grows at once to a size the
// allocator maps apart: one call, pages faulted in as they are filled.
void MakeRoom(std::vector<FoundItem::Ptr>& items, size_t more) {
  constexpr size_t kFromArena = (size_t(1) << 20) / sizeof(FoundItem::Ptr);
  constexpr size_t kMapped = Allocator::kMappedFrom / sizeof(FoundItem::Ptr) + 1;
  const size_t need = items.size() + more;
  if (need <= items.capacity()) return;
  size_t room = std::max(need, items.capacity() * 2);
  if (room > kFromArena) room = std::max(room, kMapped);
  items.reserve(room);
  // A mapped array is advised to huge pages: a million items fill 16 MB of
  // it under the hand-over's lock, and on a virtual machine each 4 KiB page
  // touched first costs a fault of tens of microseconds.
  if (room >= kMapped) AdviseHugePages(items.data(), room * sizeof(FoundItem::Ptr));
}
}  // namespace

FindResults::FindResults() = default;

FindResults::~FindResults() {
  {
    std::lock_guard<std::mutex> g(mQueueMutex);
    mQuit = true;
  }
  mQueueCv.notify_all();
  // The maker reads nothing from the disk; it ends after the batch in hand.
  if (mMaker.joinable()) mMaker.join();
  // The items go with the set (or soon after, with the views' last
  // references): their blocks are spread over the makers' arenas.
  if (mItems->size() >= kTrimAfterItems) Allocator::TrimSoon();
}

void FindResults::AddItem(FoundItem::Ptr item) {
  if (!item) return;
  MakeQueued();  // keeps arrival order with queued hits
  std::lock_guard<std::mutex> g(mMutex);
  itemsToChangeLocked().push_back(std::move(item));
}

namespace {

FoundItem::Ptr MadeItem(const SearchHit& h, ItemArena::FolderShare& folders) {
  if (h.prepared) return std::static_pointer_cast<FoundItem>(h.prepared);
  return FoundItem::Make(h, &folders);
}

}  // namespace

void FindResults::PrepareHits(std::vector<SearchHit>& hits) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(mQueueMutex);
    hook = mBeforePrepare;
  }
  if (hook) hook();
  // A batch holds one folder's matches after another's.
  ItemArena::FolderShare folders;
  for (SearchHit& h : hits) {
    if (h.prepared) continue;
    try {
      h.prepared = FoundItem::Make(h, &folders);
    } catch (...) {
      // Left unprepared: the maker tries once more and logs what fails.
    }
  }
}

void FindResults::AddHits(std::vector<SearchHit>&& hits) {
  if (hits.empty()) return;
  const bool prepared = std::all_of(hits.begin(), hits.end(), [](const SearchHit& h) { return h.prepared != nullptr; });
  {
    std::lock_guard<std::mutex> g(mQueueMutex);
    // Nothing queued and nothing being made (the count drops only when a
    // batch is appended): the made items go in now, after every earlier one.
    if (prepared && mQueuedCount.load(std::memory_order_acquire) == 0) {
      std::lock_guard<std::mutex> items(mMutex);
      std::vector<FoundItem::Ptr>& all = itemsToChangeLocked();
      MakeRoom(all, hits.size());
      for (SearchHit& h : hits) all.push_back(std::static_pointer_cast<FoundItem>(std::move(h.prepared)));
      return;
    }
    mQueuedCount.fetch_add(int32_t(hits.size()), std::memory_order_acq_rel);
    mQueue.push_back(std::move(hits));
    if (!mMaker.joinable() && !mQuit) mMaker = std::thread([this] { makerMain(); });
  }
  mQueueCv.notify_one();
}

void FindResults::makerMain() {
  pthread_setname_np(pthread_self(), "zv-results");
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mQueueMutex);
      mQueueCv.wait(lock, [this] { return mQuit || !mQueue.empty(); });
      if (mQuit) return;
    }
    try {
      MakeQueued();
    } catch (...) {
      Exceptions::HandleUnhandledException(std::current_exception());
    }
  }
}

void FindResults::MakeQueued() {
  if (mQueuedCount.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> make(mMakeMutex);
  makeQueuedLocked();
}

void FindResults::makeQueuedLocked() {
  for (;;) {
    std::vector<SearchHit> batch;
    {
      std::lock_guard<std::mutex> g(mQueueMutex);
      if (mQueue.empty()) return;
      batch = std::move(mQueue.front());
      mQueue.pop_front();
    }
    if (mBeforeMake) mBeforeMake();
    // Items are made outside the set's lock; the append is one step, so
    // readers see whole batches. The queued count drops in the same step.
    std::vector<FoundItem::Ptr> made;
    made.reserve(batch.size());
    ItemArena::FolderShare folders;
    for (const SearchHit& h : batch) {
      try {
        made.push_back(MadeItem(h, folders));
      } catch (const std::exception& e) {
        Exceptions::LogError(std::string("Exc in FindResults making an item: ") + e.what());
      }
    }
    std::lock_guard<std::mutex> g(mMutex);
    std::vector<FoundItem::Ptr>& items = itemsToChangeLocked();
    MakeRoom(items, made.size());
    items.insert(items.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    mQueuedCount.fetch_sub(int32_t(batch.size()), std::memory_order_acq_rel);
  }
}

void FindResults::SetBeforeMakeHookForTesting(std::function<void()> hook) {
  std::lock_guard<std::mutex> make(mMakeMutex);
  mBeforeMake = std::move(hook);
}

void FindResults::SetBeforePrepareHookForTesting(std::function<void()> hook) {
  std::lock_guard<std::mutex> g(mQueueMutex);
  mBeforePrepare = std::move(hook);
}

void FindResults::SetCount(int32_t count) {
  MakeQueued();
  std::lock_guard<std::mutex> g(mMutex);
  if (count < 0) count = 0;
  if (size_t(count) < mItems->size()) {
    itemsToChangeLocked().resize(size_t(count));
    mRemovals.fetch_add(1, std::memory_order_acq_rel);
  }
}

int32_t FindResults::Count() const {
  std::lock_guard<std::mutex> g(mMutex);
  return int32_t(mItems->size()) + mQueuedCount.load(std::memory_order_acquire);
}

std::vector<FolderItem> FindResults::AllFolderItems() const {
  std::vector<FolderItem> out;
  for (const FoundItem::Ptr& item : *Snapshot()) {
    FolderItem f = item->GetFolderItem();
    if (!f.IsNull()) out.push_back(std::move(f));
  }
  return out;
}

FoundItem::Ptr FindResults::Item(int32_t index) const {
  const_cast<FindResults*>(this)->MakeQueued();
  std::lock_guard<std::mutex> g(mMutex);
  if (index < 0 || size_t(index) >= mItems->size()) throw std::out_of_range("FindResults::Item");
  return (*mItems)[size_t(index)];
}

std::vector<FoundItem::Ptr> FindResults::AllItems() const {
  ItemsSnapshot items = Snapshot();
  return *items;  // copied outside the set's lock
}

FindResults::ItemsSnapshot FindResults::Snapshot() const {
  const_cast<FindResults*>(this)->MakeQueued();
  std::lock_guard<std::mutex> g(mMutex);
  mShared = true;
  return mItems;
}

std::vector<FoundItem::Ptr>& FindResults::itemsToChangeLocked() {
  if (mShared) {
    // Readers hold the present array: the change goes to a copy.
    mItems = std::make_shared<std::vector<FoundItem::Ptr>>(*mItems);
    mShared = false;
  }
  return *mItems;
}

void FindResults::Remove(int32_t index) {
  const_cast<FindResults*>(this)->MakeQueued();
  std::lock_guard<std::mutex> g(mMutex);
  if (index < 0 || size_t(index) >= mItems->size()) throw std::out_of_range("FindResults::Remove");
  std::vector<FoundItem::Ptr>& items = itemsToChangeLocked();
  items.erase(items.begin() + index);
  mRemovals.fetch_add(1, std::memory_order_acq_rel);
}

int32_t FindResults::IndexOf(const FoundItem* item) const {
  const_cast<FindResults*>(this)->MakeQueued();
  std::lock_guard<std::mutex> g(mMutex);
  for (size_t i = 0; i < mItems->size(); ++i)
    if ((*mItems)[i].get() == item) return int32_t(i);
  return -1;
}

void FindResults::RemoveItems(const std::vector<FoundItem::Ptr>& items) {
  if (items.empty()) return;
  std::unordered_set<const FoundItem*> gone;
  for (const auto& p : items) gone.insert(p.get());
  MakeQueued();
  std::lock_guard<std::mutex> g(mMutex);
  std::vector<FoundItem::Ptr>& all = itemsToChangeLocked();
  all.erase(std::remove_if(all.begin(), all.end(), [&](const FoundItem::Ptr& p) { return gone.count(p.get()); }),
            all.end());
  mRemovals.fetch_add(1, std::memory_order_acq_rel);
}

int32_t FindResults::CountNetworked() const {
  int32_t n = 0;
  for (const FoundItem::Ptr& item : *Snapshot())
    if (item->IsOnNetwork()) ++n;
  return n;
}

std::shared_ptr<const SearchOptions> FindResults::Options() const {
  std::lock_guard<std::mutex> g(mMutex);
  return mOptions;
}

void FindResults::SetOptions(std::shared_ptr<const SearchOptions> options) {
  std::lock_guard<std::mutex> g(mMutex);
  mOptions = std::move(options);
}

// ---------------------------------------------------------------- sink

FindResultsSink::FindResultsSink(std::shared_ptr<FindResults> results, Delegate delegate)
    : mResults(std::move(results)), mDelegate(std::move(delegate)) {}

void FindResultsSink::PrepareFoundItems(std::vector<SearchHit>& hits) {
  if (IsClosed() || !mResults) return;
  mResults->PrepareHits(hits);
}

void FindResultsSink::AddFoundItems(const std::string& target, std::vector<SearchHit>&& hits, bool, int32_t) {
  if (IsClosed() || !mResults) return;
  try {
    mResults->AddHits(std::move(hits));
    if (mDelegate.itemsAdded) mDelegate.itemsAdded(target, mResults->Count());
  } catch (const std::exception& e) {
    // The engine's hand-over must not throw: the batch is dropped and logged.
    Exceptions::LogError(std::string("Exc in FindResultsSink.AddFoundItems: ") + e.what());
  } catch (...) {
    Exceptions::LogError("Exc in FindResultsSink.AddFoundItems");
  }
}

void FindResultsSink::NoteTarget(const std::string& target, bool fast) {
  if (mDelegate.noteTarget && !IsClosed()) mDelegate.noteTarget(target, fast);
}

void FindResultsSink::UpdateCount(const std::string& target, int64_t examined) {
  if (mDelegate.updateCount && !IsClosed()) mDelegate.updateCount(target, examined);
}

void FindResultsSink::SetFindResultOptions(std::shared_ptr<const SearchOptions> options) {
  if (!IsClosed() && mResults) mResults->SetOptions(std::move(options));
}

void FindResultsSink::SearchFinished(bool noErrors, std::vector<std::string> changedTargets, bool stopped) {
  if (mDelegate.searchFinished) mDelegate.searchFinished(noErrors, std::move(changedTargets), stopped);
}

void FindResultsSink::VolsListHasChanged() {
  if (mDelegate.volsListHasChanged) mDelegate.volsListHasChanged();
}
