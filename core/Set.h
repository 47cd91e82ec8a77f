#pragma once
// Set: an unordered set of values (for object references: the same object).
// Used on one thread at a time; no lock.
#include <cstdint>
#include <unordered_set>

template <class T, class Hash = std::hash<T>, class Eq = std::equal_to<T>>
class Set {
 public:
  /// Makes `v` a member; adding a member again changes nothing.
  void Add(const T& v) { mItems.insert(v); }
  bool Contains(const T& v) const { return mItems.count(v) != 0; }
  void Clear() { mItems.clear(); }
  int32_t Count() const { return int32_t(mItems.size()); }

 private:
  std::unordered_set<T, Hash, Eq> mItems;
};
