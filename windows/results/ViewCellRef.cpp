#include "windows/results/ViewCellRef.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <mutex>
#include <vector>

#include "core/Exceptions.h"
#include "core/StandardDeferrer.h"
#include "results/CollectionManager.h"
#include "results/FoundItem.h"

namespace {
constexpr int kBatchDelayMs = 500;
}

// The pending requests of the next drain. One entry per view: a view's
// requests only add to its entry's count and re-sort mark, so the list stays
// as short as the number of views with pending cells however many cells the
// collectors fill.
struct ViewCellRef::Batch {
  struct Entry {
    std::shared_ptr<ViewHandle> view;
    bool resort = false;
  };
  std::mutex mutex;
  std::vector<Entry> pending;  // guarded by mutex
  int requests = 0;            // guarded by mutex
  // The armed drain of this batch; null when no batch is armed. Guarded by
  // mutex. Only the drain clears it, and UpdateNow replaces it with an
  // immediate one when it stopped it before it began.
  std::shared_ptr<StandardDeferrer> timer;
  bool immediate = false;  // the armed drain already runs at the next turn
  std::atomic<int> delayMs{kBatchDelayMs};
};

ViewCellRef::Batch& ViewCellRef::TheBatch() {
  // Never destroyed: a collector thread may still ask for a refresh while the
  // program exits.
  static Batch* batch = new Batch;
  return *batch;
}

ViewCellRef::ViewCellRef(FileListBoxInterface* view, const ResultsController* owner)
    : ViewCellRef(view ? view->Handle() : nullptr, owner) {}

ViewCellRef::ViewCellRef(std::shared_ptr<ViewHandle> list, const ResultsController* owner)
    : mList(std::move(list)), mOwner(owner) {
  InstallCollectorHook();
}

std::shared_ptr<ListCellRef> ViewCellRef::Clone(bool disabled, int32_t iconSize, bool preview) const {
  auto c = std::make_shared<ViewCellRef>(mList, mOwner);
  c->SetRow(Row());
  c->SetCol(Col());
  c->mDisabled = disabled;
  c->mIconSize = iconSize;
  c->mPreview = preview;
  c->mLasting = mLasting;
  return c;
}

void ViewCellRef::RefreshCell(bool columnNeedsResort) {
  if (!mList || !mList->Alive()) return;
  if (!QCoreApplication::instance()) return;  // no event loop to drain on
  Batch& b = TheBatch();
  std::lock_guard<std::mutex> g(b.mutex);
  Batch::Entry* entry = nullptr;
  for (Batch::Entry& e : b.pending)
    if (e.view == mList) {
      entry = &e;
      break;
    }
  if (!entry) entry = &b.pending.emplace_back(Batch::Entry{mList, false});
  if (columnNeedsResort) entry->resort = true;
  ++b.requests;
  // The first request of a batch arms it; later ones never push it back.
  if (!b.timer) {
    b.immediate = false;
    b.timer = StandardDeferrer::Enqueue(&ViewCellRef::drain, b.delayMs.load(std::memory_order_relaxed));
  }
}

void ViewCellRef::UpdateNow() {
  Batch& b = TheBatch();
  std::lock_guard<std::mutex> g(b.mutex);
  if (!b.timer || b.immediate) return;
  // Stop tells whether the drain was kept from starting; when it has already
  // begun it takes this batch's requests anyway.
  if (!b.timer->Stop()) return;
  b.timer = StandardDeferrer::Enqueue(&ViewCellRef::drain, 0);
  b.immediate = true;
}

void ViewCellRef::drain() {
  Batch& b = TheBatch();
  std::vector<Batch::Entry> taken;
  {
    std::lock_guard<std::mutex> g(b.mutex);
    taken.swap(b.pending);
    b.requests = 0;
    b.timer.reset();  // any request from now on arms the next batch
    b.immediate = false;
  }

  struct Window {
    ResultsViewHost* host;
    QPointer<QWidget> widget;  // catches a window closed by another's refresh
    bool guarded;
    bool resort;
  };
  std::vector<Window> windows;
  for (const Batch::Entry& e : taken) {
    FileListBoxInterface* view = e.view->View();
    if (!view) continue;  // the view went away
    ResultsViewHost* host = view->GetWindow();
    if (!host) continue;
    Window* w = nullptr;
    for (Window& x : windows)
      if (x.host == host) {
        w = &x;
        break;
      }
    if (!w) {
      QWidget* hw = host->HostWidget();
      w = &windows.emplace_back(Window{host, hw, hw != nullptr, false});
    }
    if (e.resort) w->resort = true;
  }
  for (Window& w : windows) {
    if (w.guarded && !w.widget) continue;
    Exceptions::Guard([&] { w.host->RefreshCurrentView(w.resort); });
  }
  // `taken` (the last holds of the drained handles) goes here.
}

void ViewCellRef::InstallCollectorHook() {
  static std::once_flag once;
  std::call_once(once, [] { CollectionManager::SetCellsUpdateNow(&ViewCellRef::UpdateNow); });
}

void ViewCellRef::SetBatchDelay(int ms) {
  TheBatch().delayMs.store(ms < 0 ? kBatchDelayMs : ms, std::memory_order_relaxed);
}

int ViewCellRef::PendingCount() {
  Batch& b = TheBatch();
  std::lock_guard<std::mutex> g(b.mutex);
  return b.requests;
}

bool ResultsWinGlobals::CalculateBundlesSizes() { return FoundItem::CalculateBundlesSizes(); }
