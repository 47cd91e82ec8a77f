#include "results/FoundItemIcons.h"

#include <mutex>
#include <string>

#include "core/AppServices.h"
#include "core/Config.h"
#include "fs/CFURL.h"
#include "results/CollectionRequests.h"
#include "results/FoundItem.h"
#include "results/ListCellRef.h"
#include "platform/Ascii.h"

namespace FoundItemIcons {
namespace {

// The icon fields hung on an item. Every access holds the item's lock
// (FoundItem::WithIconCache); only this file makes these objects.
class IconCache : public FoundItemIconCache {
 public:
  void InvalidateDefaultIcon() override {
    if (s.isCustom) return;
    s.normal = nullptr;
    s.disabled = nullptr;
    s.normalBeingCollected = false;
    s.disabledBeingCollected = false;
  }
  void InvalidatePreviewIcon() override {
    s.preview = nullptr;
    s.previewBeingCollected = false;
  }
  void CancelCollection() override {
    s.normalBeingCollected = false;
    s.disabledBeingCollected = false;
    s.previewBeingCollected = false;
  }
  State s;
};

template <class Fn>
auto Locked(FoundItem& item, Fn&& fn) {
  return item.WithIconCache([&](std::unique_ptr<FoundItemIconCache>& c) {
    if (!c) c = std::make_unique<IconCache>();
    return fn(static_cast<IconCache&>(*c).s);
  });
}

struct Generics {
  MacIcon::Ptr icons[6];
};

uint32_t osCode(const char* c) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
         uint32_t(uint8_t(c[3]));
}
// The generic kinds' type codes: folder, file, application.
constexpr const char* kGenericTypes[3] = {"fldr", "????", "APPL"};

const Generics& TheGenerics() {
  // Made together on first use, in the order folder, folder disabled, file,
  // file disabled, application, application disabled; never replaced. The
  // holder is never destroyed, so cells drawn during shut-down still find them.
  static const Generics* g = [] {
    auto* out = new Generics;
    const uint32_t macs = osCode("macs");
    for (int k = 0; k < 3; ++k)
      for (int t = 0; t < 2; ++t) out->icons[k * 2 + t] = MacIcon::NewIconFromOSInfo(macs, osCode(kGenericTypes[k]), t);
    return out;
  }();
  return *g;
}

bool EndsWithAppIgnoringCase(const std::string& id) { return Platform::EndsWithAsciiCaseBlind(id, ".app"); }

MacIcon::Ptr GenericFor(FoundItem& item, bool disabled) {
  GenericKind kind = GenericKind::File;
  if (item.IsFolder()) kind = EndsWithAppIgnoringCase(item.ID()) ? GenericKind::App : GenericKind::Folder;
  return GenericIcon(kind, disabled);
}

void QueueIcon(FoundItem& item, ListCellRef* cell, bool disabled, int32_t size, bool preview) {
  if (!cell) return;
  CollectionRequests::Queue(item.shared_from_this(), cell->Clone(disabled, size, preview),
                            CollectionRequests::CollectionType::Icon);
}

// The nudge: wakes the device's collector while a request of the item is
// already waiting, without queuing anything.
void Nudge(FoundItem& item) {
  CollectionRequests::Queue(item.shared_from_this(), nullptr, CollectionRequests::CollectionType::Icon);
}

bool OnEventLoop() { return App::IsMainThread(); }

}  // namespace

MacIcon::Ptr GenericIcon(GenericKind kind, bool disabled) {
  return TheGenerics().icons[int(kind) * 2 + (disabled ? 1 : 0)];
}

void WarmGenerics(int32_t size) {
  if (size < 12) size = 16;
  for (const char* type : kGenericTypes) {
    // An icon of its own made the same way: the shared one keeps its size
    // and cache, only the theme's caches are filled.
    MacIcon::Ptr own = MacIcon::NewIconFromOSInfo(osCode("macs"), osCode(type), 0);
    if (!own) continue;
    own->SetSize(size);
    (void)own->AsPicture();
  }
}

State StateOf(FoundItem& item) {
  return Locked(item, [](State& s) { return s; });
}

MacIcon::Ptr Icon(FoundItem& item, ListCellRef* cell, bool disabled, int32_t size, bool preview, bool collecting) {
  if (size < 12) size = 16;
  if (preview && disabled) preview = false;
  TheGenerics();

  // ---- pick a candidate from what the item holds (under its lock)
  struct Pick {
    MacIcon::Ptr cand;
    bool pending = false;
    bool answerPreview = false;  // a preview (or its stand-in) answers a view at once
    bool standIn = false;        // the plain icon stands in for a missing preview
    bool queuePreview = false;
    bool nudge = false;
    bool haveNormal = false;
    bool stillPreview = false;
    bool sizePlain = false;  // the plain icon shows until the preview comes: size it
  };
  Pick p = Locked(item, [&](State& s) {
    Pick k;
    k.stillPreview = preview;
    if (!preview) {
      k.cand = disabled ? s.disabled : s.normal;
      k.pending = disabled ? s.disabledBeingCollected : s.normalBeingCollected;
    } else if (!s.previewBeingCollected) {
      if (s.preview) {
        k.cand = s.preview;
      } else {
        // Show the plain icon until the preview arrives.
        k.cand = s.normal;
        k.pending = s.normalBeingCollected;
        if (k.cand && !k.pending) {
          s.previewBeingCollected = true;
          k.queuePreview = true;
          k.sizePlain = true;
        }
      }
    } else {
      k.pending = true;
      if (s.preview && s.preview == s.normal) {
        k.cand = s.normal;
        k.stillPreview = false;
        k.standIn = true;
        k.answerPreview = !collecting;
      } else if (s.preview) {
        k.cand = s.preview;
        k.answerPreview = !collecting;
      } else if (!collecting && s.normal) {
        k.cand = s.normal;
        k.pending = false;
        k.nudge = true;
      }
    }
    // A candidate of another size: a preview is scaled from what it has
    // rendered while a new one is collected; other icons render anew.
    if (k.cand && !k.sizePlain && k.stillPreview && !k.pending && k.cand->Size() != size) {
      s.previewBeingCollected = true;
      k.queuePreview = true;
    }
    k.haveNormal = s.normal != nullptr;
    return k;
  });
  preview = p.stillPreview;
  if (p.cand && p.cand->Size() != size) {
    if (preview && !p.sizePlain)
      p.cand->SetScaledSize(size);
    else
      p.cand->SetSize(size);
  }
  if (p.queuePreview) QueueIcon(item, cell, false, size, true);
  if (p.nudge) Nudge(item);
  if (p.cand && (!p.pending || p.answerPreview)) return p.cand;

  // ---- generic icon: a view asking (it paints on the event loop, which
  // never reads a file for an icon: the own icon is queued with the item's
  // collector and the cell refreshes when it comes), an item on a network
  // volume, or generic icons only
  const bool genericOnly = FoundItemBase::gGenericIconsOnly.load(std::memory_order_relaxed);
  const bool viewAsks = cell && cell->HasList();
  if (!collecting && (item.IsOnNetwork() || genericOnly || viewAsks)) {
    MacIcon::Ptr g = GenericFor(item, disabled);
    g->SetSize(size);
    if (p.pending) {
      if (cell) Nudge(item);
      return p.cand ? p.cand : g;
    }
    const bool collect = !genericOnly && (!item.IsOnNetwork() ||
                                          FoundItemBase::gCollectIconsOnNetworkVols.load(std::memory_order_relaxed));
    const bool queue = collect && cell;
    // The generic icon is kept as the item's own only where no own icon will
    // be made. While one is collected only the mark is kept: a request the
    // queues drop clears the mark and leaves nothing that passes for the own
    // icon, so the next draw asks again.
    Locked(item, [&](State& s) {
      if (!collect) (disabled ? s.disabled : s.normal) = g;
      if (queue)
        (preview ? s.previewBeingCollected : disabled ? s.disabledBeingCollected : s.normalBeingCollected) = true;
      return 0;
    });
    if (queue) QueueIcon(item, cell, disabled, size, preview);
    return g;
  }

  // ---- own icon: a local item, or a collector asking
  std::optional<MacFS::Ref> ref = item.Ref();
  if (!ref) return p.cand;
  if (preview && !p.haveNormal) {
    // Make the plain icon first; the preview is requested at the end.
    preview = false;
    Locked(item, [](State& s) { return s.previewBeingCollected = true; });
  }
  const int32_t transform = disabled ? 1 : 0;
  MacIcon::Ptr icon;
  if (preview) {
    icon = MacIcon::NewIconFromFileWithPreview(item.GetFolderItem().WithIdentity(ref->Device(), ref->Inode()));
    if (icon) icon->SetSize(size);
  }
  if (!icon) {
    if (Config::PreferNSURLOverFSRef())
      icon = MacIcon::NewIconFromURL(CoreFoundation::CFURL::CreateFromFSRef(*ref), transform);
    else
      icon = MacIcon::NewIconFromFSRef(*ref, transform);
    if (!icon) {
      // No icon could be made: the generic one, nothing stored, so the next
      // request tries again.
      MacIcon::Ptr g = GenericFor(item, disabled);
      g->SetSize(size);
      return g;
    }
    icon->SetSize(size);
  }
  if (preview && !OnEventLoop() && icon->AsPicture().isNull()) {
    // The file has no preview: its plain icon stands in for it.
    MacIcon::Ptr normal = Locked(item, [](State& s) { return s.normal; });
    if (normal) {
      icon = normal;
      if (icon->Size() != size) icon->SetSize(size);
    }
  }
  const bool previewStillWanted = Locked(item, [&](State& s) {
    if (preview) {
      s.preview = icon;
      s.previewBeingCollected = false;
    } else if (disabled) {
      s.disabled = icon;
      s.disabledBeingCollected = false;
    } else {
      s.normal = icon;
      s.normalBeingCollected = false;
      if (p.standIn) {
        s.preview = icon;
        s.previewBeingCollected = false;
      }
    }
    s.isCustom = true;
    return s.previewBeingCollected;
  });
  if (previewStillWanted) QueueIcon(item, cell, false, size, true);
  return icon;
}

}  // namespace FoundItemIcons
