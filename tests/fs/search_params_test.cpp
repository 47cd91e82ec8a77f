// The catalog-search parameter block: what each setter records, how ranges
// read back, and how the block matches names and attributes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "fs/SearchParams.h"

using namespace MacFS;

namespace {

// These tests fill catalog-search blocks through their setters and check them from two sides. One
// side is the stored form: the search bits, and the pair Info1 and Info2, which holds lower and
// upper bounds for dates but value and mask for flags. The other is the verdict of NameMatches and
// Matches on made-up items, where the stat and catalog records may be null if no criterion needs
// them. Setters add to what the block already holds, so a case that must not inherit criteria
// starts with a new block. The last two tests cover the date, name and label conversions.
Clock::TimePoint At(int64_t unix) { return Clock::TimePoint(std::chrono::seconds(unix)); }

TEST(SearchParams, ANewBlockIsEmpty) {
  SearchParams p;
  EXPECT_EQ(p.SearchBits(), 0u);
  EXPECT_EQ(p.Timeout(), 0);
  EXPECT_EQ(p.Name(), "");
  EXPECT_FALSE(p.HasSizeRange());
  EXPECT_FALSE(p.HasInfoBlocks());
  EXPECT_EQ(p.SizeLower(), 0u);
  EXPECT_FALSE(p.CreationDateLower());
  EXPECT_FALSE(p.ModificationDateUpper());
  EXPECT_EQ(p.Label(), 0);
  EXPECT_FALSE(p.NeedsStat());
  // With no criterion set, the two null records are not needed and any item passes.
  EXPECT_TRUE(p.Matches("anything", 8, false, false, nullptr, nullptr));
}

TEST(SearchParams, NameBits) {
  SearchParams p;
  p.SetName("résumé", true);
  // The second call adds its bit without clearing the first, so both stay set and the name still
  // reads as partial although a full match was asked for last.
  p.SetName("résumé", false);
  EXPECT_EQ(p.SearchBits() & (fsSBPartialName | fsSBFullName), fsSBPartialName | fsSBFullName);
  // The length counts characters, not UTF-8 bytes: the composed name has 6 characters in 8 bytes.
  EXPECT_EQ(p.SearchNameLength(), 6u);
  EXPECT_TRUE(p.IsPartialName());
  // An empty name withdraws the name criterion, taking both bits with it.
  p.SetName("", true);
  EXPECT_EQ(p.SearchBits() & (fsSBPartialName | fsSBFullName), 0u);
  EXPECT_EQ(p.Name(), "");
}

TEST(SearchParams, NameMatching) {
  const std::string nfd = "re\xCC\x81sume\xCC\x81";  // résumé decomposed
  struct Case {
    const char* name;
    std::string needle;
    bool partial;
    std::string item;
    // In the last case below the literal is split after \xFF because a hex escape takes in every
    // hex digit that follows, and A, B and C are hex digits.
    bool match;
  } cases[] = {
      {"ascii any case", "REPORT", true, "my-Report.txt", true},
      {"ascii absent", "report", true, "rep-ort", false},
      {"full name equal ignoring case", "Notes.TXT", false, "notes.txt", true},
      {"full name is not contains", "notes", false, "notes.txt", false},
      {"NFC needle, NFD name", "Résumé", true, "my " + nfd + ".pdf", true},
      {"NFD needle, NFC name", nfd, true, "MY RÉSUMÉ.PDF", true},
      {"non-ASCII needle never in an ASCII name", "é", true, "resume", false},
      {"invalid UTF-8 name does not crash", "abc", true,
       std::string("x\xFF"
                   "ABC"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SearchParams p;
    p.SetName(c.needle, c.partial);
    EXPECT_EQ(p.NameMatches(c.item.data(), c.item.size()), c.match);
  }
}

// "Either of" in the block: at least one part in the name (or at its end),
// in the item test's form: composed and decomposed alike, case ignored
// unless asked for.
TEST(SearchParams, NameEitherOf) {
  const std::string nfd = "re\xCC\x81sume\xCC\x81";  // résumé decomposed
  const std::string nfc = "r\xC3\xA9sum\xC3\xA9";    // résumé composed
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    // This is what tells "icon.svgz" apart in the first two cases: it contains ".svg" but does not
    // end in it.
    bool atEnd;
    bool caseSensitive;
    std::vector<std::string> match, noMatch;
  };
  const Case cases[] = {
      {"contains, any case",
       {".png", ".svg"},
       false,
       false,
       {"a.png", "B.PNG", "c.Svg", "x.png.txt", "icon.svgz"},
       {"a.jpg", "png", "svg.", "a.pn", ""}},
      {"ends in", {".png", ".svg"}, true, false, {"a.png", "B.PNG", "c.Svg"}, {"x.png.txt", "icon.svgz", "png"}},
      {"one part", {".svg"}, false, false, {"a.svg", "A.SVG.bak"}, {"a.png"}},
      {"overlapping parts", {"abc", "bcd", "abcd"}, false, false, {"xabcx", "xBCDx", "ABCD"}, {"ab", "acd", "xbcx"}},
      {"composed part, decomposed name",
       {nfc},
       false,
       false,
       {"my " + nfd + ".pdf", "MY R\xC3\x89SUM\xC3\x89"},
       {"resume.pdf"}},
      {"decomposed part ends a composed name",
       {nfd},
       true,
       false,
       {"my " + nfc, "old-R\xC3\x89SUM\xC3\x89"},
       {nfc + ".txt", "resume"}},
      {"case-sensitive", {".png", ".Svg"}, false, true, {"a.png", "b.Svg.x"}, {"a.PNG", "b.svg"}},
      {"case-sensitive, ends in, non-ASCII",
       {"\xC3\x89t\xC3\xA9"},
       true,
       true,
       {"summer \xC3\x89t\xC3\xA9"},
       {"summer \xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9s"}},
      {"invalid UTF-8 name", {"abc"}, false, false, {std::string("x\xFF") + "ABC"}, {std::string("x\xFF")}},
      {"no parts: nothing", {}, false, false, {}, {"a.png", "", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchParams p;
    p.SetNameEitherOf(c.parts, c.atEnd, c.caseSensitive);
    // This holds for the empty list too: it is a criterion that no name can meet, not a missing
    // one, which would let every name through.
    EXPECT_TRUE(p.HasNameEitherOf());
    EXPECT_EQ(p.NameEitherOf(), c.parts);
    EXPECT_TRUE(p.OnlyName());
    for (const std::string& n : c.match) {
      EXPECT_TRUE(p.NameMatches(n.data(), n.size())) << n;
      EXPECT_TRUE(p.Matches(n.data(), n.size(), false, false, nullptr, nullptr)) << n;
    }
    for (const std::string& n : c.noMatch) {
      EXPECT_FALSE(p.NameMatches(n.data(), n.size())) << n;
      EXPECT_FALSE(p.Matches(n.data(), n.size(), false, false, nullptr, nullptr)) << n;
    }
  }
}

// The two name criteria are joined by "and": "icon.jpg" fails on the parts, "photo.png" on the
// name. Clearing the parts leaves the name in force, so "icon.jpg" then passes.
TEST(SearchParams, NameEitherOfAndTheNameMustBothHold) {
  SearchParams p;
  p.SetName("icon", true);
  p.SetNameEitherOf({".png", ".svg"}, false, false);
  for (const char* n : {"icon.png", "ICON-x.SVG"}) EXPECT_TRUE(p.NameMatches(n, std::strlen(n))) << n;
  for (const char* n : {"icon.jpg", "photo.png"}) EXPECT_FALSE(p.NameMatches(n, std::strlen(n))) << n;
  p.ClearNameEitherOf();
  EXPECT_FALSE(p.HasNameEitherOf());
  EXPECT_TRUE(p.NameMatches("icon.jpg", 8));
  EXPECT_EQ(p.Name(), "icon");
}

TEST(SearchParams, ReversedAndEmptyRangesMatchNothing) {
  struct statx st;
  // The item is shared by the blocks below. Each bad range is tried against values close to its
  // bounds, and the last block shows that the same item passes proper ones.
  std::memset(&st, 0, sizeof st);
  st.stx_size = 7;
  st.stx_mtime.tv_sec = 1600000000;
  st.stx_uid = 501;
  st.stx_mode = S_IFREG | 0644;
  {
    SCOPED_TRACE("size 10..5");
    SearchParams p;
    p.SetSizeRange(10, 5);
    EXPECT_TRUE(p.HasSizeRange());  // kept, not dropped
    EXPECT_EQ(p.SizeLower(), 10u);
    EXPECT_EQ(p.SizeUpper(), 5u);
    // Sizes 0, 5 and 7 fall short of the lower bound 10, while 10 and 100 exceed the upper bound
    // 5. Swapping the bounds into order would let 5, 7 and 10 match.
    for (uint64_t size : {0, 5, 7, 10, 100}) {
      st.stx_size = size;
      EXPECT_FALSE(p.Matches("f", 1, false, false, &st, nullptr)) << size;
    }
    // The proper range 5..10 at the end relies on this size; the loop leaves 100 behind.
    st.stx_size = 7;
  }
  {
    SCOPED_TRACE("uid 600..500");
    SearchParams p;
    p.SetUID(600, 500);
    EXPECT_FALSE(p.Matches("f", 1, false, false, &st, nullptr));
  }
  {
    SCOPED_TRACE("dates D..D");
    SearchParams p;
    // The upper date is exclusive, so D..D holds no instant, not even the item's own time D. The
    // uid range further down includes both ends: 501..501 matches 501.
    p.SetModificationDateRange(At(1600000000), At(1600000000));
    EXPECT_FALSE(p.Matches("f", 1, false, false, &st, nullptr));
  }
  {
    SCOPED_TRACE("upper bound at the start of the catalog epoch");
    SearchParams p;
    // An exclusive bound is stored one second lower, which here would fall below zero. If it
    // wrapped round to a huge value, the item would match.
    p.SetModificationDateRange(std::nullopt, At(-2082844800));
    EXPECT_FALSE(p.Matches("f", 1, false, false, &st, nullptr));
  }
  {
    SCOPED_TRACE("a proper range matches");
    SearchParams p;
    p.SetSizeRange(5, 10);
    p.SetUID(501, 501);
    p.SetModificationDateRange(At(1600000000), At(1600000001));
    EXPECT_TRUE(p.Matches("f", 1, false, false, &st, nullptr));
    EXPECT_FALSE(p.Matches("d", 1, true, false, &st, nullptr));  // lengths describe files
    EXPECT_TRUE(p.NeedsStat());
  }
}

TEST(SearchParams, DateBoundsAreStoredInUTCAndReadBack) {
  SearchParams p;
  p.SetCreationDateRange(std::nullopt, std::nullopt);
  EXPECT_EQ(p.SearchBits() & fsSBFlCrDat, 0u);
  EXPECT_TRUE(p.Info1().createDate.IsZero());
  // 2024-02-29 23:00:00 UTC
  const int64_t t = 1709247600;
  p.SetCreationDateRange(At(t), std::nullopt);
  EXPECT_NE(p.SearchBits() & fsSBFlCrDat, 0u);
  EXPECT_EQ(p.Info1().createDate.Seconds(), uint64_t(t) + kMacEpochOffset);
  EXPECT_EQ(p.Info1().createDate.fraction, 0);
  // An open upper end is stored as this very late date and must read back as no bound at all.
  EXPECT_EQ(p.Info2().createDate.highSeconds, 0xFFFF);
  EXPECT_EQ(p.Info2().createDate.lowSeconds, 0xFFFFFFFEu);
  EXPECT_EQ(p.Info2().createDate.fraction, 0xFFFF);
  EXPECT_EQ(p.CreationDateLower(), At(t));
  EXPECT_FALSE(p.CreationDateUpper());
  p.SetCreationDateRange(std::nullopt, At(t));
  // The exclusive bound is kept as the last fraction of the second before it: t is 3792092400 in
  // catalog seconds, so 3792092399 is stored. Reading back adds the second again.
  EXPECT_EQ(p.Info2().createDate.Seconds(), uint64_t(t) + kMacEpochOffset - 1);
  EXPECT_EQ(p.Info2().createDate.fraction, 0xFFFF);
  EXPECT_EQ(p.CreationDateUpper(), At(t));
  // Setting the range again with the read-back bounds changes nothing.
  SearchParams q = p;
  // Without that exact round trip, the upper bound would drift by a second each time a range is
  // read and set again.
  q.SetCreationDateRange(p.CreationDateLower(), p.CreationDateUpper());
  EXPECT_EQ(q.Info1().createDate, p.Info1().createDate);
  EXPECT_EQ(q.Info2().createDate, p.Info2().createDate);
}

TEST(SearchParams, FolderAliasLabelAndCodes) {
  {
    SCOPED_TRACE("FindFolder after a size range");
    SearchParams p;
    p.SetSizeRange(1, 2);
    uint32_t bits = p.SearchBits();
    p.SetFindFolder(true);
    EXPECT_EQ(p.SearchBits(), bits);
    p.SetFindFolder(false);
    // For flags Info1 holds the wanted value and Info2 the mask of bits to compare: directory bit
    // 0 under a set mask asks for files only.
    EXPECT_EQ(p.Info1().nodeFlags & kFSNodeIsDirectoryMask, 0);
    EXPECT_EQ(p.Info2().nodeFlags & kFSNodeIsDirectoryMask, kFSNodeIsDirectoryMask);
    EXPECT_FALSE(p.FindFolder());
  }
  {
    SCOPED_TRACE("label 3 then -1");
    SearchParams p;
    p.SetLabel(3);
    // The label sits in bits 1 to 3 of the flags, so label 3 is stored as 3 << 1 = 0x6 under the
    // mask 0xE.
    EXPECT_EQ(p.Info1().finderInfo.fdFlags & 0xE, 0x6);
    EXPECT_EQ(p.Info2().finderInfo.fdFlags & 0xE, 0xE);
    EXPECT_EQ(p.Label(), 3);
    // Label -1 clears only the mask. The old value 0x6 and the search bit stay, so neither of them
    // alone shows that a label is being searched for.
    p.SetLabel(-1);
    EXPECT_EQ(p.Info2().finderInfo.fdFlags & 0xE, 0);
    EXPECT_EQ(p.Info1().finderInfo.fdFlags & 0xE, 0x6);
    EXPECT_NE(p.SearchBits() & fsSBFlFndrInfo, 0u);
  }
  {
    SCOPED_TRACE("type code and label share one bit; alias");
    SearchParams p;
    p.SetFileTypeCode(0x54455854);
    p.SetLabel(2);
    p.SetFindAlias(true);
    EXPECT_EQ(p.FileTypeCode(), 0x54455854u);
    EXPECT_TRUE(p.FindAlias());
    FSCatalogInfo fi;
    fi.finderInfo.fdType = 0x54455854;
    // Type, label and link must all agree. The link state comes from the fourth argument of
    // Matches, not from this record.
    fi.finderInfo.fdFlags = 2 << 1;
    EXPECT_TRUE(p.Matches("x", 1, false, true, nullptr, &fi));
    EXPECT_FALSE(p.Matches("x", 1, false, false, nullptr, &fi));  // not a link
    fi.finderInfo.fdType = 0;
    EXPECT_FALSE(p.Matches("x", 1, false, true, nullptr, &fi));
  }
}

TEST(CatalogDates, Conversions) {
  UTCDateTime zero;
  EXPECT_EQ(DateFromUTC(zero), At(-int64_t(kMacEpochOffset)));
  UTCDateTime withFraction = UTCDateTime::FromSeconds(kMacEpochOffset, 0x8000);
  EXPECT_EQ(DateFromUTC(withFraction), At(0));  // the fraction changes nothing
  EXPECT_EQ(UTCFromDate(At(1700000000)).Seconds(), 1700000000 + kMacEpochOffset);
  // -3000000000 + 2082844800 is negative, and the catalog's seconds are unsigned, so the result
  // stops at zero.
  EXPECT_TRUE(UTCDateTime::FromUnix(-3000000000LL, 0).IsZero());  // before 1904: clamped
}

TEST(CatalogNames, HFSUniStr255) {
  HFSUniStr255 empty;
  EXPECT_EQ(FromHFSUniStr255(empty), "");
  std::string name = "a\xF0\x9F\x98\x80:b";  // a, U+1F600 (a surrogate pair), ":", b
  HFSUniStr255 s = ToHFSUniStr255(name);
  // The length counts UTF-16 units: 1 for "a", 2 for the surrogate pair, 1 each for ":" and "b".
  EXPECT_EQ(s.length, 5);
  EXPECT_EQ(FromHFSUniStr255(s), name);
  s.length = 300;  // clamped to the 255 units held
  EXPECT_NO_THROW(FromHFSUniStr255(s));
  EXPECT_EQ(LabelFromTagName("Red"), 6);
  EXPECT_EQ(std::string(TagNameOfLabel(1)), "Gray");
  EXPECT_EQ(LabelFromTagName("red"), 6);  // the colour names are ASCII case-blind, as file managers write them
  // The whole name must match, not just its start. Unknown tags give -1, which stays distinct from
  // 0, the value for no label.
  EXPECT_EQ(LabelFromTagName("Reddish"), -1);
}

}  // namespace
