// FinderInfo bytes (the user.com.apple.FinderInfo attribute, any length)
// and the tags attribute beside it: decoded without a crash; the label is
// one of 0..7; tags split, joined and split again give the same names, and
// a label put on them is the label read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/CatalogInfo.h"
#include "platform/Tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how many of the rest are the FinderInfo attribute.
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view finderInfo = rest.substr(0, data[0]);
  const std::string_view tagsValue = rest.substr(finderInfo.size());

  const std::vector<std::string> tags = Platform::Tags::Split(tagsValue);
  for (bool isSymlink : {false, true}) {
    MacFS::FSCatalogInfo info;
    MacFS::DecodeFinderInfo(finderInfo, tags, isSymlink, MacFS::kFSCatInfoFinderInfo | MacFS::kFSCatInfoFinderXInfo,
                            info);
    const int label = info.Label();
    if (label < 0 || label > 7) __builtin_trap();
    const int tagLabel = Platform::Tags::LabelOf(tags);
    if (tagLabel > 0 && label != tagLabel) __builtin_trap();  // a colour tag wins
  }

  if (Platform::Tags::Split(Platform::Tags::Join(tags)) != tags) __builtin_trap();
  (void)Platform::Tags::Display(tags);
  for (int label = 0; label <= 7; ++label) {
    const std::vector<std::string> labelled = Platform::Tags::WithLabel(tags, label);
    if (Platform::Tags::LabelOf(labelled) != label) __builtin_trap();
    if (Platform::Tags::LabelOf(Platform::Tags::Split(Platform::Tags::Join(labelled))) != label) __builtin_trap();
  }
  return 0;
}
