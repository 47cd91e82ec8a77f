#pragma once
// Fakes for the collection tests: an item with a device number that counts
// its cancelled marks, and a cell that counts its refreshes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "fs/Ref.h"
#include "results/FoundItem.h"
#include "results/ListCellRef.h"
#include "search/SearchHit.h"

namespace zvtest {

struct FakeItem {
  static std::shared_ptr<FakeItem> Make(std::string name, uint32_t dev = 1) {
    auto p = std::make_shared<FakeItem>();
    p->name = std::move(name);
    p->dev = dev;
    return p;
  }
  uint32_t DevID() const { return dev; }
  void CancelCollectionOfIcon() { cancel(cancelledIcon); }
  void CancelCollectionOfKind() { cancel(cancelledKind); }
  void CancelCollectionOfSize() { cancel(cancelledSize); }
  void CancelCollectionOfFacts() { cancel(cancelledFacts); }
  void CancelCollectionOfTags() { cancel(cancelledTags); }
  void ResetCounts() { cancelledIcon = cancelledKind = cancelledSize = cancelledFacts = cancelledTags = 0; }

  std::string name;
  uint32_t dev = 1;
  bool throwOnCancel = false;
  std::atomic<int> cancelledIcon{0}, cancelledKind{0}, cancelledSize{0}, cancelledFacts{0}, cancelledTags{0};

 private:
  void cancel(std::atomic<int>& n) {
    ++n;
    if (throwOnCancel) throw std::runtime_error("cancel failed");
  }
};

class FakeCell : public ListCellRef {
 public:
  static std::shared_ptr<FakeCell> Make(const ResultsController* owner = nullptr, int32_t iconSize = 0,
                                        bool disabled = false, bool preview = false) {
    auto c = std::make_shared<FakeCell>();
    c->mOwner = owner;
    c->mIconSize = iconSize;
    c->mDisabled = disabled;
    c->mPreview = preview;
    return c;
  }
  bool HasList() const override { return true; }
  /// A cell of a view's sort (its requests last while other rows show).
  static std::shared_ptr<FakeCell> MakeLasting(const ResultsController* owner = nullptr) {
    auto c = Make(owner);
    c->mLasting = true;
    return c;
  }
  std::shared_ptr<ListCellRef> Clone(bool disabled, int32_t iconSize, bool preview) const override {
    auto c = Make(mOwner, iconSize, disabled, preview);
    c->familyRefreshes = familyRefreshes;
    c->mLasting = mLasting;
    return c;
  }
  bool Lasting() const override { return mLasting; }
  // The collector's thread calls it while a test waits for `refreshes`: the
  // re-sort mark is counted first, so a test that saw the refresh sees it.
  void RefreshCell(bool resort) override {
    if (resort) ++resorts;
    ++*familyRefreshes;
    ++refreshes;
  }
  const ResultsController* Owner() const override { return mOwner; }
  int32_t IconSize() const override { return mIconSize; }
  bool Disabled() const override { return mDisabled; }
  bool Preview() const override { return mPreview; }

  std::atomic<int> refreshes{0};
  std::atomic<int> resorts{0};
  /// Refreshes of this cell and of every clone made from it.
  std::shared_ptr<std::atomic<int>> familyRefreshes = std::make_shared<std::atomic<int>>(0);

 private:
  const ResultsController* mOwner = nullptr;
  bool mLasting = false;
  int32_t mIconSize = 0;
  bool mDisabled = false;
  bool mPreview = false;
};

/// Waits until `pred` holds; false after a generous limit (a hang, not a
/// speed check).
inline bool WaitUntil(const std::function<bool()>& pred) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// A found item for the file at `path` (a reference without following a final
/// link; a bare path when the file is missing).
inline FoundItem::Ptr ItemAt(const std::string& path, bool onNetwork = false) {
  SearchHit hit;
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(path);
  hit.item = ref ? *ref : MacFS::Ref::FromKnown(path, 0, 0);
  hit.onNetwork = onNetwork;
  return FoundItem::Make(hit);
}

}  // namespace zvtest
