// The stored record of a results list's columns: what a list writes, what a
// list makes of what it reads, including records it did not write.
#include <gtest/gtest.h>

#include <set>

#include "windows/results/ColumnPrefs.h"

namespace {

using Dict = PlistValue::Dict;
using Array = PlistValue::Array;

// One element of the "columns" array as it is stored. The width is text: "75" is a fixed width,
// "1.25*" a proportional one with its factor before the star.
PlistValue Entry(const char* type, const char* width, int dir) {
  return Dict{{"type", type}, {"width", width}, {"sortDir", int64_t(dir)}};
}

// Leaves the "width" key out instead of storing an empty text, so a record that does hold a width
// for such a column compares unequal.
PlistValue Entry(const char* type, int dir) { return Dict{{"type", type}, {"sortDir", int64_t(dir)}}; }

// The fixed widths the user never set are not stored: they follow the font.
TEST(ColumnPrefs, TheDefaultFlatListIsStoredAsItsFourColumnsSortedByName) {
  ColumnState s = ColumnState::Opened(ColumnTypes::DefaultTypes());
  s.sortedColTypeOrder = {"name"};
  // "sortOrder" holds positions in "columns", not type names: "name" is column 0. Its "1*" is
  // stored although no user set it, since only fixed widths are left out.
  const PlistValue expected =
      Dict{{"columns", Array{Entry("name", "1*", 1), Entry("kind", 1), Entry("modified", 1), Entry("size", -1)}},
           {"sortOrder", Array{int64_t(0)}}};
  EXPECT_EQ(ColumnPrefs::Record(s), expected) << ColumnPrefs::Record(s).DebugString();
  EXPECT_EQ(ColumnTypes::ColumnTitle("modified"), "Date Modified");
  EXPECT_EQ(ColumnTypes::ColumnTitle("label"), "Tags");
  // An unknown type gives an empty title.
  EXPECT_EQ(ColumnTypes::ColumnTitle("bogus"), "");
}

TEST(ColumnPrefs, ARecordRoundTripsWithWidthsDirectionsAndOrderTravellingByType) {
  ColumnState s = ColumnState::Opened({"name", "size", "path", "kind"});
  s.widthForType["size"] = "75";
  // This entry is what gets the fixed "75" into the record; "kind" below has a width but no such
  // entry. The proportional width of "path" needs none.
  s.userWidths.insert("size");
  s.widthForType["kind"] = "130";  // not the user's: not stored
  s.widthForType["path"] = "1.25*";
  s.sortDirForType["kind"] = -1;
  s.sortedColTypeOrder = {"kind", "label", "name"};  // "label" is not shown
  const PlistValue record = ColumnPrefs::Record(s);
  // "kind" is column 3 and "name" column 0. "label" has no position to store, so it drops out and
  // cannot come back on loading.
  EXPECT_EQ(record["sortOrder"], (PlistValue(Array{int64_t(3), int64_t(0)})));

  // Opened with other columns than the record's, so the types compared below can only come from
  // loading.
  ColumnState back = ColumnState::Opened(ColumnTypes::DefaultTypes());
  ASSERT_TRUE(ColumnPrefs::Load(record, back));
  EXPECT_EQ(back.contentTypes, s.contentTypes);
  EXPECT_EQ(back.WidthOf("size"), "75");
  // Loading a fixed width marks it as the user's again; otherwise the next write would drop it.
  EXPECT_EQ(back.userWidths, std::set<std::string>{"size"});
  // The 130 set above never reached the record, so it does not come through.
  EXPECT_EQ(back.WidthOf("kind"), "110") << "the remembered one";
  EXPECT_EQ(back.WidthOf("path"), "1.25*");
  EXPECT_EQ(back.SortDirOf("kind"), -1);
  EXPECT_EQ(back.SortDirOf("size"), -1);
  EXPECT_EQ(back.sortedColTypeOrder, (std::vector<std::string>{"kind", "name"}));
  EXPECT_EQ(ColumnPrefs::Record(back), record);
}

TEST(ColumnPrefs, StoredWidthsAreTakenByTheRulesOfTheirType) {
  const PlistValue stored = Dict{{"columns", Array{Entry("name", "150", 1),     // fixed for a proportional type
                                                   Entry("kind", "1.5*", 1),    // proportional for a fixed one
                                                   Entry("modified", "0", 1),   // hidden: left out
                                                   Entry("bogus", "40", 1),     // unknown type: left out
                                                   Entry("", "40", 1),          // no type
                                                   Entry("parent", "*", 1),     // no factor
                                                   Entry("path", "nan*", 1),    // not a number
                                                   Entry("size", "-3*", 1),     // below 0
                                                   Dict{{"type", "label"}}}}};  // no width, no direction
  ColumnState s = ColumnState::Opened(ColumnTypes::DefaultTypes());
  ASSERT_TRUE(ColumnPrefs::Load(stored, s));
  // The three entries left out do not end the reading: those after them still load, in their
  // stored order.
  EXPECT_EQ(s.contentTypes, (std::vector<std::string>{"name", "kind", "parent", "path", "size", "label"}));
  EXPECT_EQ(s.WidthOf("name"), "1*");
  EXPECT_EQ(s.WidthOf("kind"), "1.5*");
  // A star without a usable factor counts as "1*". That holds for "size" too, though its usual
  // width is fixed: the star decides the form, not the type.
  EXPECT_EQ(s.WidthOf("parent"), "1*");
  EXPECT_EQ(s.WidthOf("path"), "1*");
  EXPECT_EQ(s.WidthOf("size"), "1*");
  EXPECT_EQ(s.WidthOf("label"), "90");
  EXPECT_EQ(s.SortDirOf("label"), 1);
}

TEST(ColumnPrefs, SortPositionsNameTheTypesAsRead) {
  const PlistValue stored = Dict{{"columns", Array{Entry("name", "1*", 1), Entry("kind", "110", 1),
                                                   Entry("modified", "120", 1), Entry("size", "60", -1)}},
                                 {"sortOrder", Array{int64_t(3), int64_t(7), int64_t(0)}}};
  ColumnState s = ColumnState::Opened(ColumnTypes::DefaultTypes());
  ASSERT_TRUE(ColumnPrefs::Load(stored, s));
  // Position 3 is "size" and 0 is "name". Position 7 lies past the four columns and is skipped,
  // while the 0 after it is still read.
  EXPECT_EQ(s.sortedColTypeOrder, (std::vector<std::string>{"size", "name"}));
}

TEST(ColumnPrefs, ABrokenRecordKeepsWhatWasReadBeforeTheFault) {
  struct Case {
    const char* name;
    PlistValue stored;
    std::vector<std::string> types;
    std::vector<std::string> sortOrder;
  } cases[] = {
      {"nothing stored", PlistValue(), ColumnTypes::DefaultTypes(), {}},
      {"not a dictionary", PlistValue("name,kind"), ColumnTypes::DefaultTypes(), {}},
      {"columns not an array", Dict{{"columns", "name"}}, ColumnTypes::DefaultTypes(), {}},
      {"an entry not a dictionary",
       Dict{{"columns", Array{Entry("name", "1*", 1), "kind", Entry("size", "60", -1)}}},
       {"name"},
       {}},
      {"a negative sort position",
       Dict{{"columns", Array{Entry("name", "1*", 1), Entry("size", "60", -1)}},
            {"sortOrder", Array{int64_t(1), int64_t(-1), int64_t(0)}}},
       {"name", "size"},
       {"size"}},
  };
  // A fault ends the reading where it stands. With sort positions 1, -1, 0 the 1 gives "size", the
  // -1 stops, and "name" is never reached. Without a usable "columns" array the list keeps the
  // columns it opened with.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnState s = ColumnState::Opened(ColumnTypes::DefaultTypes());
    // The result is true even for an empty or broken record, so it does not tell whether the
    // record was sound.
    EXPECT_TRUE(ColumnPrefs::Load(c.stored, s));
    EXPECT_EQ(s.contentTypes, c.types);
    EXPECT_EQ(s.sortedColTypeOrder, c.sortOrder);
  }
}

TEST(ColumnPrefs, ThePathListStoresNoColumnsAndLoadsNothing) {
  ColumnState path = ColumnState::Opened({});
  const PlistValue record = ColumnPrefs::Record(path);
  // With nothing to sort by, the "sortOrder" key is absent, not an empty array.
  EXPECT_EQ(record, PlistValue(Dict{{"columns", Array{}}}));
  ColumnState again = ColumnState::Opened({});
  EXPECT_FALSE(ColumnPrefs::Load(record, again));
}

}  // namespace
