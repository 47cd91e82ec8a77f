#pragma once
// The facts of a queued cell that the collectors read: the results window it
// belongs to (so a closing window can drop its requests), and the disabled
// state, icon size and preview mode given to `ListCellRef::Clone`. A clone
// never changes them afterwards, so collector threads read them unlocked.
//
// They are reached through these functions so that the collectors depend on
// one place only. A cell that does not offer them (see `CellFacts`) counts as
// owned by nobody, enabled, of icon size 0 and without preview.
#include <cstdint>

#include "results/ListCellRef.h"

namespace CollectionManager {

/// What a view's cell class implements besides `ListCellRef` to tell the
/// collectors its facts.
class CellFacts {
 public:
  virtual ~CellFacts() = default;
  virtual const void* Owner() const = 0;
  virtual int32_t IconSize() const = 0;
  virtual bool Disabled() const = 0;
  virtual bool Preview() const = 0;
};

inline const CellFacts* FactsOf(const ListCellRef& cell) { return dynamic_cast<const CellFacts*>(&cell); }
inline const void* CellOwner(const ListCellRef& cell) {
  const CellFacts* f = FactsOf(cell);
  return f ? f->Owner() : nullptr;
}
inline int32_t CellIconSize(const ListCellRef& cell) {
  const CellFacts* f = FactsOf(cell);
  return f ? f->IconSize() : 0;
}
inline bool CellDisabled(const ListCellRef& cell) {
  const CellFacts* f = FactsOf(cell);
  return f && f->Disabled();
}
inline bool CellPreview(const ListCellRef& cell) {
  const CellFacts* f = FactsOf(cell);
  return f && f->Preview();
}

}  // namespace CollectionManager
