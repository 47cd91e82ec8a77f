// The five file types, in the order they are made, with the codes a saved
// search is stamped with and the MIME types this system matches them by.
#include <gtest/gtest.h>

#include <string>

#include "search/FileTypes.h"

namespace {

// Rows are matched to FileTypes::All() by position, so adding or reordering a type means editing
// this table as well. A code a type lacks is expected as an empty string, not null: EXPECT_STREQ
// tells the two apart.
TEST(FileTypesTest, TheFiveTypesAndTheirCodes) {
  const struct {
    const char* name;
    const char* extension;
    const char* macType;
    const char* macCreator;
    const char* mime;
    const char* uti;
  } expected[] = {
      {"Zelvane's Saved Search", ".zvn", ".ZvN", "ZvNl", "application/x-zelvane-search", ""},
      {"special/any", "", "????", "????", "", ""},
      {"special/folder", "", "fold", "MACS", "inode/directory", "public.folder"},
      {"special/alias", "", "fdrp", "MACS", "inode/symlink", ""},
      {"Any Application", ".desktop", "", "", "application/x-desktop", "com.apple.application"},
  };
  const auto all = FileTypes::All();
  // Asserted rather than expected, because the loop indexes the table by the size of the list and
  // would run past its end if a type were added.
  ASSERT_EQ(all.size(), std::size(expected));
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(all[i]->name, expected[i].name);
    EXPECT_STREQ(all[i]->extension, expected[i].extension);
    EXPECT_STREQ(all[i]->macType, expected[i].macType);
    EXPECT_STREQ(all[i]->macCreator, expected[i].macCreator);
    EXPECT_STREQ(all[i]->mimeType, expected[i].mime);
    EXPECT_STREQ(all[i]->uti, expected[i].uti);
  }
  // Shared, never copied.
  EXPECT_EQ(&FileTypes::SavedSearch(), all[0]);
  EXPECT_EQ(&FileTypes::Any(), all[1]);
  EXPECT_EQ(&FileTypes::SpecialFolder(), all[2]);
  EXPECT_EQ(&FileTypes::AnyApplication(), all[4]);
}

TEST(FileTypesTest, ExtensionsAndDialogFilters) {
  EXPECT_TRUE(FileTypes::HasExtension(FileTypes::SavedSearch(), "Reports.zvn"));
  EXPECT_TRUE(FileTypes::HasExtension(FileTypes::SavedSearch(), "OLD.ZVN"));
  EXPECT_FALSE(FileTypes::HasExtension(FileTypes::SavedSearch(), ".zvn")) << "a name, not just the extension";
  EXPECT_FALSE(FileTypes::HasExtension(FileTypes::SavedSearch(), "Reports.zvn.txt"));
  // An empty extension matches no name at all, although every string trivially ends with an empty
  // one.
  EXPECT_FALSE(FileTypes::HasExtension(FileTypes::Any(), "anything"));
  // Only the end of the name counts, so the earlier dots do no harm.
  EXPECT_TRUE(FileTypes::HasExtension(FileTypes::AnyApplication(), "org.gnome.Nautilus.desktop"));
  EXPECT_EQ(FileTypes::NameFilter(FileTypes::SavedSearch()), "Zelvane's Saved Search (*.zvn)");
  EXPECT_EQ(FileTypes::NameFilter(FileTypes::AnyApplication()), "Any Application (*.desktop)");
  // The filter is the name followed by "(*", the extension and ")", so an empty extension leaves
  // the pattern "*", which admits every file.
  EXPECT_EQ(FileTypes::NameFilter(FileTypes::Any()), "special/any (*)");
}

}  // namespace
