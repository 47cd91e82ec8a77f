// The item test of the attribute subjects: sizes, labels, codes, owner and
// group, folders and links, the case criteria and Kind; and what each
// criterion asks the walker to read.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "search/ItemTest.h"
#include "search/SearchSpec.h"

using namespace SearchCriteria;

namespace {

// The defaults describe an empty plain file, so a row sets only the fields its subject looks at.
struct Entry {
  bool dir = false, link = false;
  uint64_t size = 0, rsrc = 0;
  uint16_t flags = 0;
  uint32_t type = 0, creator = 0, uid = 0, gid = 0;
};

// Builds the entry in memory and runs one criterion on it, so types, owners and flags can be
// chosen freely without files on disk.
bool test(Subjects subj, int32_t verb, SearchSpec::Object obj, const Entry& e) {
  MacFS::FSCatalogInfo cat;
  cat.dataLogicalSize = e.size;
  cat.rsrcLogicalSize = e.rsrc;
  cat.finderInfo.fdFlags = e.flags;
  cat.finderInfo.fdType = e.type;
  cat.finderInfo.fdCreator = e.creator;
  cat.permissions.ownerID = e.uid;
  cat.permissions.groupID = e.gid;
  ItemView item;
  item.name = "entry";
  // The view only borrows cat, so cat must live until Matches has returned.
  item.cat = &cat;
  item.isDirectory = e.dir;
  item.isSymlink = e.link;
  return SearchSpec(subj, verb, std::move(obj)).Matches(item);
}

}  // namespace

TEST(SpecItemTest, AttributeSubjects) {
  struct Case {
    const char* name;
    Subjects subj;
    int32_t verb;
    SearchSpec::Object obj;
    Entry entry;
    bool matches;
  };
  auto txt = [](const char* s) { return SearchSpec::Object(std::string(s)); };
  Entry file1000;
  file1000.size = 1000;
  Entry folder;
  folder.dir = true;
  // 5000 is above the 1000 asked for, so the "greater" row can fail only because the entry is a
  // folder.
  folder.size = 5000;
  auto flags = [](uint16_t f) {
    Entry e;
    e.flags = f;
    return e;
  };
  Entry text;
  // A code packs four characters with the first in the highest byte: 0x54 is T, 0x45 is E, 0x58 is
  // X. Codes are compared exactly, so "text" does not match.
  text.type = 0x54455854;     // TEXT
  text.creator = 0x74747874;  // ttxt
  Entry owned;
  owned.uid = 1000;
  owned.gid = 100;
  Entry link;
  link.link = true;
  Entry rsrc;
  rsrc.rsrc = 2048;
  // The label sits in bits 1 to 3 of the flags, that is (flags & 0x0E) >> 1. Flags 4 and 5 both
  // give label 2, 6 gives 3, and 0x8F04 gives 2 again because the other bits are masked off. "2 k"
  // is above 1000 whether k is 1000 or 1024, so that row does not depend on the preference. A size
  // that cannot be read matches nothing and does not throw. Case criteria let everything here
  // through, while Kind and option rows match nothing.
  const std::vector<Case> cases = {
      {"greater_fails_on_folder", kFileSize, kGreaterThan, txt("1000"), folder, false},
      {"exactly_1000_not_greater", kFileSize, kGreaterThan, txt("1000"), file1000, false},
      {"exactly_1000_equals", kFileSize, kNumEquals, txt("1000"), file1000, true},
      {"less_than_with_unit", kFileSize, kLessThan, txt("2 k"), file1000, true},
      {"unreadable_size", kFileSize, kNumEquals, txt("lots"), file1000, false},
      {"rsrc_equals_2k_binary", kResourceSize, kNumEquals, txt("2 KiB"), rsrc, true},
      {"label_2_flags_4", kLabel, 0, txt("2"), flags(0x0004), true},
      {"label_2_flags_5", kLabel, 0, txt("2"), flags(0x0005), true},
      {"label_2_flags_6", kLabel, 0, txt("2"), flags(0x0006), false},
      {"label_2_other_bits", kLabel, 0, int64_t(2), flags(0x8F04), true},
      {"type_text", kFileTypeCode, 0, txt("TEXT"), text, true},
      {"type_case_matters", kFileTypeCode, 0, txt("text"), text, false},
      {"creator", kCreatorCode, 0, txt("ttxt"), text, true},
      {"owner", kOwnerID, 0, txt("1000"), owned, true},
      {"owner_other", kOwnerID, 0, txt("0"), owned, false},
      {"group", kGroupID, 0, txt("100"), owned, true},
      {"folder_yes", kIsFolder, kYes, {}, folder, true},
      {"folder_no_on_folder", kIsFolder, kNo, {}, folder, false},
      {"alias_yes", kIsAlias, kYes, {}, link, true},
      {"alias_no_on_file", kIsAlias, kNo, {}, file1000, true},
      {"case_names_passes", kCaseSensitiveNames, kYes, {}, file1000, true},
      {"case_content_passes", kCaseSensitiveContent, kNo, {}, folder, true},
      {"kind_never", kKind, 0, txt("x"), file1000, false},
      {"option_never", kLimitAmount, 0, txt("5"), file1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test(c.subj, c.verb, c.obj, c.entry), c.matches);
  }
}

// Checks what a criterion asks to have read before it can be tested. Asking for too little would
// leave the test without its data; asking for too much costs a read per entry.
TEST(SpecItemTest, WhatEachCriterionNeeds) {
  struct Case {
    Subjects subj;
    unsigned statx;
    bool nameOnly, parentPath, finderInfo, label, rsrc, content;
  };
  // Size asks for the type as well, since a folder must fail the size test. Label has a flag of
  // its own, separate from finderInfo, even though the item test above feeds both from the same
  // finder info structure.
  const Case cases[] = {
      {kName, 0, true, false, false, false, false, false},
      {kPath, 0, false, true, false, false, false, false},
      {kFolderNames, 0, false, true, false, false, false, false},
      {kModificationDate, STATX_MTIME, false, false, false, false, false, false},
      {kCreationDate, STATX_BTIME, false, false, false, false, false, false},
      {kFileSize, STATX_SIZE | STATX_TYPE, false, false, false, false, false, false},
      {kOwnerID, STATX_UID, false, false, false, false, false, false},
      {kGroupID, STATX_GID, false, false, false, false, false, false},
      {kLabel, 0, false, false, false, true, false, false},
      {kFileTypeCode, 0, false, false, true, false, false, false},
      {kResourceSize, 0, false, false, false, false, true, false},
      {kFileContent, STATX_SIZE | STATX_TYPE, false, false, false, false, false, true},
      {kIsFolder, 0, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subj);
    // The object "1" reads as a number, so the numeric subjects get a usable value while the other
    // rows ignore what it says.
    SearchSpec::Needs n = SearchSpec(c.subj, 0, std::string("1")).WhatItNeeds();
    // Equality on the mask, not a bit test, so an extra statx field fails too.
    EXPECT_EQ(n.statxMask, c.statx);
    EXPECT_EQ(n.nameOnly, c.nameOnly);
    EXPECT_EQ(n.parentPath, c.parentPath);
    EXPECT_EQ(n.finderInfo, c.finderInfo);
    EXPECT_EQ(n.label, c.label);
    EXPECT_EQ(n.rsrcSize, c.rsrc);
    EXPECT_EQ(n.content, c.content);
  }
  // Folder and alias tests ask for the type through this flag, not through the statx mask, which
  // is why the kIsFolder row above expects 0.
  EXPECT_TRUE(SearchSpec(kIsFolder, 0, {}).WhatItNeeds().type);
  EXPECT_TRUE(SearchSpec(kIsAlias, 0, {}).WhatItNeeds().type);
}
