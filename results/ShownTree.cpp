/*
 * Walks the live tree once with an explicit stack, so a deep tree cannot exhaust the call stack,
 * and answers later child lookups from the lists kept then.
 */
#include "results/ShownTree.h"

std::shared_ptr<const ShownTree> ShownTree::Capture(const std::vector<FoundItem::Ptr>& roots) {
  auto tree = std::make_shared<ShownTree>();
  tree->mRoots = roots;
  // Depth first over the live links, one folder's list taken at a time
  // (under that folder's lock, inside SharedChildren()).
  std::vector<const FoundItem*> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    const FoundItem* folder = stack.back();
    stack.pop_back();
    if (!folder->HasChildren()) continue;
    auto [at, added] = tree->mLists.try_emplace(folder);
    // A folder reached twice, through a repeated root or link, has its children counted once; this
    // also ends a cycle.
    if (!added) continue;
    at->second = folder->SharedChildren();
    std::span<const FoundItem::Ptr> kids = at->second.Items();
    tree->mChildCount += kids.size();
    // Pushed last to first, so the first child is popped first.
    for (size_t i = kids.size(); i > 0; --i)
      if (kids[i - 1]->HasChildren()) stack.push_back(kids[i - 1].get());
  }
  return tree;
}

std::span<const FoundItem::Ptr> ShownTree::ChildrenOf(const FoundItem* folder) const {
  auto it = mLists.find(folder);
  return it == mLists.end() ? std::span<const FoundItem::Ptr>() : it->second.Items();
}
