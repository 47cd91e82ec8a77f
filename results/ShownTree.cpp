#include "results/ShownTree.h"

std::shared_ptr<const ShownTree> ShownTree::Capture(const std::vector<FoundItem::Ptr>& roots) {
  auto tree = std::make_shared<ShownTree>();
  tree->mRoots = roots;
  // Depth first over the live links, one folder's list copied at a time
  // (under that folder's lock, inside Children()).
  std::vector<const FoundItem*> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    const FoundItem* folder = stack.back();
    stack.pop_back();
    if (!folder->HasChildren() || tree->mRanges.count(folder)) continue;
    std::vector<FoundItem::Ptr> kids = folder->Children();
    const uint32_t offset = uint32_t(tree->mChildren.size());
    tree->mRanges.emplace(folder, std::make_pair(offset, uint32_t(kids.size())));
    for (FoundItem::Ptr& k : kids) tree->mChildren.push_back(std::move(k));
    for (size_t i = tree->mChildren.size(); i > offset; --i) {
      const FoundItem* child = tree->mChildren[i - 1].get();
      if (child->HasChildren()) stack.push_back(child);
    }
  }
  return tree;
}

std::span<const FoundItem::Ptr> ShownTree::ChildrenOf(const FoundItem* folder) const {
  auto it = mRanges.find(folder);
  if (it == mRanges.end()) return {};
  return std::span<const FoundItem::Ptr>(mChildren.data() + it->second.first, it->second.second);
}
