// Preparing criteria for a search: what goes into the catalog-search block,
// the flags for the caller, and the date ranges the item test uses — across
// a change to and from summer time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fs/SearchParams.h"
#include "search/ContentPatterns.h"
#include "search/ItemTest.h"
#include "search/SearchSpec.h"

using namespace SearchCriteria;
using Date = SearchSpec::Date;

namespace {

// Scope guard for the process-wide TZ variable. Dates are built and ranges prepared while it
// lives; its destructor puts back the earlier setting, or removes TZ if there was none.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    // The value is copied into mOld before setenv() runs, because the pointer from getenv() may no
    // longer be valid afterwards. mHad tells an unset TZ from an empty one.
    const char* old = getenv("TZ");
    mOld = old ? old : "";
    mHad = old != nullptr;
    setenv("TZ", tz, 1);
    // The C library keeps its own copy of the zone rules, and localtime_r() need not look at TZ
    // again by itself.
    tzset();
  }
  ~TimeZone() {
    if (mHad)
      setenv("TZ", mOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string mOld;
  bool mHad = false;
};

// Turns a local calendar time into an instant, in whole seconds and in whatever zone TZ names at
// the call. The month counts from 1 here and from 0 in std::tm.
Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // -1 lets mktime() decide whether summer time holds on that day. With 0, midnight on 27 March
  // 2023 in Berlin would be read as standard time and come out as 01:00 summer time.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

struct Prepared {
  MacFS::SearchParams params;
  bool ok = false, itemCheck = false, parentPath = false, searchFS = false;
};

// The list is const, but its entries are shared pointers: SetParams() writes the case flag and the
// date bounds into the caller's own criteria, and the tests read them there afterwards. Without a
// ref the reference time is the epoch.
Prepared prepare(const SearchSpecList& list, Date ref = Date{}, bool network = false, bool negated = false) {
  Prepared p;
  p.ok = SearchSpec::SetParams(list, p.params, ref, network, negated, p.itemCheck, p.parentPath, p.searchFS);
  return p;
}

SearchSpecPtr S(Subjects s, int32_t v, SearchSpec::Object o = std::string()) {
  return SearchSpec::Make(s, v, std::move(o));
}

// Both dates get the same value, so one helper serves subjects 3 and 4. The bounds it tests
// against are set by prepare(), which therefore has to run first.
bool dateMatches(const SearchSpec& s, Date when) {
  MacFS::FSCatalogInfo cat;
  cat.contentModDate = MacFS::UTCFromDate(when);
  cat.createDate = cat.contentModDate;
  ItemView item;
  item.name = "x";
  item.cat = &cat;
  return s.Matches(item);
}

}  // namespace

TEST(SpecParams, Names) {
  struct Case {
    const char* name;
    SearchSpecList list;
    std::string blockName;
    bool partial;
    bool itemCheck;
  };
  // The block may admit too much but must not lose a match, and itemCheck says that the item test
  // has to finish the work. "annual report" as two words puts only "annual" in the block; ".gif
  // .png .jpg" puts in the shared "."; a negative criterion puts in nothing. With two name rows
  // the longer text stays, whichever comes first, and the item test covers the other.
  const Case cases[] = {
      {"equals_alone", {S(0, kEquals, std::string("report"))}, "report", false, false},
      {"contains_exactly", {S(0, kContainsExactly, std::string("rep"))}, "rep", true, false},
      {"contains_two_words", {S(0, kContains, std::string("annual report"))}, "annual", true, true},
      {"either_common", {S(0, kContainsEitherOf, std::string(".gif .png .jpg"))}, ".", true, true},
      {"begins", {S(0, kBeginsWith, std::string("rep"))}, "rep", true, true},
      {"not_contain", {S(0, kDoesNotContain, std::string("x"))}, "", false, true},
      {"longer_replaces",
       {S(0, kEquals, std::string("report")), S(0, kContainsExactly, std::string("annual report"))},
       "annual report",
       true,
       true},
      {"shorter_stays",
       {S(0, kContainsExactly, std::string("annual report")), S(0, kEquals, std::string("report"))},
       "annual report",
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p = prepare(c.list);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.params.Name(), c.blockName);
    // With no name in the block the partial flag has no meaning, so it is not compared.
    if (!c.blockName.empty()) {
      EXPECT_EQ(p.params.IsPartialName(), c.partial);
    }
    EXPECT_EQ(p.itemCheck, c.itemCheck);
    EXPECT_FALSE(p.parentPath);
  }
}

// The block holds "contains either of" and "ends in either of" themselves,
// not only what their parts share: a name passes it exactly when the item
// test takes it (and never fails it when the item test takes it, with more
// name rows than the block can hold).
TEST(SpecParams, EitherOfVerbsAreInTheBlock) {
  // The same word twice: nfc has U+00E9 as one character, nfd has "e" followed by the combining
  // accent U+0301.
  const std::string nfc = "r\xC3\xA9sum\xC3\xA9", nfd = "re\xCC\x81sume\xCC\x81";
  // The literal with \x9F is split before the "e", since a hex escape takes in as many hex digits
  // as follow and "e" is one.
  const std::vector<std::string> names = {"a.png",
                                          "B.PNG",
                                          "c.Svg",
                                          "x.png.txt",
                                          "icon.svgz",
                                          "notes.txt",
                                          "png",
                                          "svg",
                                          "a.pn",
                                          ".",
                                          "",
                                          "my " + nfc + ".pdf",
                                          "MY " + nfd + ".PDF",
                                          "R\xC3\x89SUM\xC3\x89",
                                          "resume.pdf",
                                          "\xEF\xBB\xBF.png",  // a byte-order mark first
                                          std::string("bad\xFF.png"),
                                          std::string("bad.png\xFF"),  // no UTF-8
                                          "\xE2\x84\xAA.png",          // KELVIN SIGN, NFD "K"
                                          "stra\xC3\x9F"
                                          "e.svg",
                                          "STRASSE.SVG",
                                          "\xC7\x85.png"};
  struct Case {
    const char* name;
    SearchSpecList list;
    bool exact;                             // one name row: the block is the item test
    std::vector<std::string> blockRejects;  // of the names above, some the block must turn away
  };
  // "x.png.txt" shows the difference between the first two rows: it contains ".png" but does not
  // end in it. Runs of spaces yield no empty part, which would match any name; a text of spaces
  // alone has no part and so turns away even the empty name.
  const Case cases[] = {
      {"contains either of", {S(0, kContainsEitherOf, std::string(".png .svg"))}, true, {"notes.txt", "a.pn"}},
      {"ends in either of", {S(0, kEndsInEitherOf, std::string(".png .svg"))}, true, {"x.png.txt", "icon.svgz"}},
      {"one part", {S(0, kContainsEitherOf, std::string(".svg"))}, true, {"a.png"}},
      {"overlapping parts", {S(0, kContainsEitherOf, std::string("png pn .png"))}, true, {"svg", "c.Svg"}},
      {"an empty part between", {S(0, kContainsEitherOf, std::string(".png   .svg "))}, true, {"notes.txt"}},
      {"no part at all", {S(0, kContainsEitherOf, std::string("   "))}, true, {"a.png", "notes.txt", ""}},
      {"parts without a shared text", {S(0, kContainsEitherOf, std::string("png svg"))}, true, {"notes.txt"}},
      {"composed and decomposed", {S(0, kContainsEitherOf, std::string(nfc + " .PDF"))}, true, {"a.png"}},
      {"ends in a decomposed part", {S(0, kEndsInEitherOf, std::string(nfd + " .svg"))}, true, {"my " + nfc + ".pdf"}},
      {"case-sensitive", {S(13, kYes), S(0, kContainsEitherOf, std::string(".PNG .svg"))}, true, {"a.png", "c.Svg"}},
      {"case-sensitive, ends in",
       {S(13, kYes), S(0, kEndsInEitherOf, std::string(".png .SVG"))},
       true,
       {"B.PNG",
        "stra\xC3\x9F"
        "e.svg"}},
      {"with a name row",
       {S(0, kContainsExactly, std::string("a")), S(0, kEndsInEitherOf, std::string(".png .svg"))},
       true,
       {"notes.txt"}},
      {"two either-of rows",
       {S(0, kContainsEitherOf, std::string(".png .svg")), S(0, kEndsInEitherOf, std::string("g G"))},
       false,
       {"notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p = prepare(c.list);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.itemCheck);
    for (const std::string& n : names) {
      // The expected answer is the AND of the name rows. Row 13 is only a switch and is skipped.
      // prepare() has already run, so CheckName() sees the case setting.
      bool item = true;
      for (const SearchSpecPtr& s : c.list)
        if (s->subj == kName) item = item && s->CheckName(n);
      const bool block = p.params.NameMatches(n.data(), n.size());
      // With one name row the two answers must be equal. Otherwise the block may let a name
      // through that the item test drops, but not the reverse.
      if (c.exact)
        EXPECT_EQ(block, item) << n;
      else if (item)
        EXPECT_TRUE(block) << n;
    }
    // Without this a block that admits everything would pass the inexact case, and a pair of roads
    // wrong in the same way would pass the exact ones.
    for (const std::string& n : c.blockRejects) EXPECT_FALSE(p.params.NameMatches(n.data(), n.size())) << n;
  }
}

// Subject 13 switches case sensitivity for the name row only; path and content rows in the same
// list stay as they were. The path row is what raises parentPath.
TEST(SpecParams, CaseSensitivityReachesOnlyItsSubjects) {
  SearchSpecPtr name = S(0, kContainsExactly, std::string("Report"));
  SearchSpecPtr path = S(22, kContainsExactly, std::string("Report"));
  SearchSpecPtr content = S(24, 0, std::string("abc"));
  Prepared p = prepare({S(13, kYes), name, path, content});
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.itemCheck);
  EXPECT_TRUE(p.parentPath);
  EXPECT_TRUE(name->caseSensitive);
  EXPECT_FALSE(path->caseSensitive);
  EXPECT_FALSE(content->caseSensitive);
  EXPECT_EQ(p.params.Name(), "Report");
  EXPECT_TRUE(name->CheckName("Report.txt"));
  EXPECT_FALSE(name->CheckName("report.txt"));
  EXPECT_TRUE(path->CheckName("/x/REPORT"));

  // A fresh content criterion, so that the flag seen below can only come from subject 25.
  SearchSpecPtr c2 = S(24, 0, std::string("abc"));
  prepare({S(25, kYes), c2});
  EXPECT_TRUE(c2->caseSensitive);
  EXPECT_TRUE(prepare({S(25, kYes)}).ok) << "without a content criterion nothing changes";
}

TEST(SpecParams, Sizes) {
  // The bounds are inclusive, so the strict verbs move them by one: above 1000 starts at 1001,
  // below 5000 ends at 4999.
  Prepared r = prepare({S(6, kGreaterThan, std::string("1000")), S(6, kLessThan, std::string("5000"))});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.params.HasSizeRange());
  EXPECT_EQ(r.params.SizeLower(), 1001u);
  EXPECT_EQ(r.params.SizeUpper(), 4999u);
  EXPECT_FALSE(r.params.FindFolder());
  EXPECT_FALSE(r.itemCheck);
  EXPECT_TRUE(prepare({S(6, kEquals, std::string("12"))}, Date{}, true).itemCheck) << "network volume";
  EXPECT_FALSE(prepare({S(6, kNumEquals, std::string("big"))}).ok) << "unreadable size ends the search";
  EXPECT_FALSE(prepare({S(6, kNumEquals, std::string("99999999999999999999"))}).ok) << "overflow is invalid";
  // Taking 1 from an unsigned 0 would wrap to the largest value and admit any size. The range has
  // to come out reversed instead, lower above upper, while the criterion still counts as valid.
  Prepared zero = prepare({S(6, kLessThan, std::string("0"))});
  EXPECT_TRUE(zero.ok);
  EXPECT_GT(zero.params.SizeLower(), zero.params.SizeUpper()) << "'less than 0' admits nothing";
  Prepared rsrc = prepare({S(21, kNumEquals, std::string("1 k"))});
  EXPECT_TRUE(rsrc.params.HasRsrcLengthRange());
}

TEST(SpecParams, OtherSubjects) {
  Prepared owner = prepare({S(10, 0, std::string("501"))});
  EXPECT_TRUE(owner.searchFS);
  EXPECT_TRUE(prepare({S(11, 0, std::string("20"))}).searchFS);
  Prepared folderNo = prepare({S(8, kNo)});
  EXPECT_FALSE(folderNo.params.FindFolder());
  Prepared alias = prepare({S(9, kYes)});
  EXPECT_TRUE(alias.itemCheck);
  Prepared type = prepare({S(1, 0, std::string("TEXT"))});
  // The four characters are packed with the first in the highest byte: T 0x54, E 0x45, X 0x58, T
  // 0x54.
  EXPECT_EQ(type.params.FileTypeCode(), 0x54455854u);
  Prepared label = prepare({S(5, 0, std::string("2"))});
  EXPECT_EQ(label.params.Label(), 2);
  // An empty list is a valid search: the negation reaches the block, and nothing is left for the
  // item test.
  Prepared none = prepare({}, Date{}, false, true);
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.params.NegatedSearch());
  EXPECT_FALSE(none.itemCheck);
}

TEST(SpecParams, ContentPatterns) {
  SearchSpecPtr c = S(24, 0, std::string("abc"));
  Prepared p = prepare({c});
  EXPECT_TRUE(p.itemCheck);
  const ContentPatterns* pats = c->ContentPatternsOf();
  ASSERT_NE(pats, nullptr);
  ASSERT_EQ(pats->Patterns().size(), 3u);
  // The shortest pattern is as long as "abc" itself, 3 bytes; the tail is twice that.
  EXPECT_EQ(pats->MinSize(), 3u);
  EXPECT_EQ(pats->TailSize(), 6u);
  // Preparing the same criterion again must replace its patterns, not add three more to them.
  prepare({c});
  EXPECT_EQ(c->ContentPatternsOf()->Patterns().size(), 3u) << "a second target makes the same three";
}

// Date ranges around the spring and autumn changes of Central European Time.
TEST(SpecParams, DateRangesAcrossDaylightSaving) {
  // Has to come before the first local() call, as the table below already holds finished instants.
  TimeZone tz("Europe/Berlin");
  struct Case {
    const char* name;
    Subjects subj;
    int32_t verb;
    SearchSpec::Object object;
    Date ref;
    Date inside1, inside2, outside1, outside2;
  };
  // 26 March has only 23 hours in Berlin. Going back 24 hours from this time lands at 23:30 on the
  // 25th, so "yesterday" has to be worked out on the calendar.
  const Date springRef = local(2023, 3, 27, 0, 30);  // 30 minutes into the day after the change
  // The day rows fail if a day is taken as 24 hours: on 26 March the range would run to 01:00 on
  // the 27th, on 29 October, with 25 hours, it would stop at 23:00. The spans are the opposite,
  // plain elapsed time: "-3#2" is unit 3 (days) times 2, 48 hours; "-1#90" is 90 minutes; "-2#1.5"
  // is an hour and a half.
  const std::vector<Case> cases = {
      {"exactly_spring_day", 3, kIsExactly, local(2023, 3, 26, 15), springRef, local(2023, 3, 26, 0, 0, 0),
       local(2023, 3, 26, 23, 59, 59), local(2023, 3, 25, 23, 59, 59), local(2023, 3, 27, 0, 0, 1)},
      {"exactly_autumn_day", 4, kIsExactly, local(2023, 10, 29, 1), springRef, local(2023, 10, 29, 0, 0, 0),
       local(2023, 10, 29, 23, 59, 59), local(2023, 10, 28, 23, 59, 59), local(2023, 10, 30, 0, 0, 0)},
      {"today", 4, kIsToday, std::monostate{}, springRef, local(2023, 3, 27, 0, 0, 0), local(2023, 3, 27, 23, 0),
       local(2023, 3, 26, 23, 59, 59), local(2023, 3, 28, 0, 0, 1)},
      {"yesterday_is_the_calendar_day", 4, kIsYesterday, std::monostate{}, springRef, local(2023, 3, 26, 0, 0, 1),
       local(2023, 3, 26, 23, 0), local(2023, 3, 25, 12, 0), local(2023, 3, 27, 0, 0, 1)},
      {"within_past_2_days", 4, kWithinPast, std::string("-3#2"), springRef, springRef - std::chrono::hours(48),
       springRef, springRef - std::chrono::hours(48) - std::chrono::seconds(1), springRef + std::chrono::seconds(1)},
      {"within_past_90_minutes", 3, kWithinPast, std::string("-1#90"), springRef, springRef - std::chrono::minutes(90),
       springRef - std::chrono::minutes(1), springRef - std::chrono::minutes(91), springRef + std::chrono::minutes(1)},
      {"within_past_fraction", 3, kWithinPast, std::string("-2#1.5"), springRef, springRef - std::chrono::minutes(90),
       springRef, springRef - std::chrono::minutes(91), springRef + std::chrono::minutes(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchSpecPtr s = S(c.subj, c.verb, c.object);
    Prepared p = prepare({s}, c.ref);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(dateMatches(*s, c.inside1));
    EXPECT_TRUE(dateMatches(*s, c.inside2));
    EXPECT_FALSE(dateMatches(*s, c.outside1));
    EXPECT_FALSE(dateMatches(*s, c.outside2));
  }
}

// The item test and the catalog-search block draw the line at the same
// instant: a file modified exactly at the next midnight is outside "is
// exactly" that day on both roads, a file a moment before is inside.
TEST(SpecParams, BothRoadsEndADateRangeAtTheSameInstant) {
  TimeZone tz("Europe/Berlin");
  const Date ref = local(2024, 6, 10, 12);
  struct Case {
    const char* name;
    int32_t verb;
    SearchSpec::Object object;
  };
  const Case cases[] = {{"exactly", kIsExactly, local(2024, 6, 5, 9)},
                        {"on or before", kOnOrBefore, local(2024, 6, 5, 9)},
                        {"within past", kWithinPast, std::string("-4#1")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchSpecPtr s = S(4, c.verb, c.object);
    Prepared p = prepare({s}, ref);
    ASSERT_TRUE(p.ok);
    // The loop below reads mUpperDate, which means something only when this flag is set.
    ASSERT_TRUE(s->hasUpperDate);
    // The millisecond step tells an exclusive end from one rounded to whole seconds, such as
    // 23:59:59.
    for (Date when : {s->mUpperDate - std::chrono::milliseconds(1), s->mUpperDate,
                      s->mUpperDate - std::chrono::seconds(1), s->mUpperDate + std::chrono::seconds(1)}) {
      struct statx st {};
      // stx_mask states which fields of the structure are filled in.
      st.stx_mask = STATX_MTIME | STATX_BTIME | STATX_TYPE | STATX_MODE | STATX_SIZE;
      st.stx_mode = S_IFREG | 0644;
      // statx keeps seconds and nanoseconds apart. The instants lie after 1970, so the remainder
      // is not negative and fits the unsigned field.
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
      st.stx_mtime.tv_sec = ns / 1000000000;
      st.stx_mtime.tv_nsec = uint32_t(ns % 1000000000);
      st.stx_btime = st.stx_mtime;
      EXPECT_EQ(p.params.Matches("x", 1, false, false, &st, nullptr), dateMatches(*s, when))
          << (when - s->mUpperDate).count();
    }
    // The end is exclusive, so the bound itself is outside.
    EXPECT_FALSE(dateMatches(*s, s->mUpperDate));
  }
  // "Within the past" still takes in the search's own start.
  SearchSpecPtr w = S(4, kWithinPast, std::string("-4#1"));
  // The upper bound is one second after ref, which keeps ref inside although the end is exclusive.
  prepare({w}, ref);
  EXPECT_TRUE(dateMatches(*w, ref));
}

// A span reaching back further than a date can hold means "since ever": it
// must not wrap round into a range in the future (which matched everything
// or nothing).
TEST(SpecParams, LongTimeSpansReachBackWithoutWrapping) {
  const Date ref = local(2023, 3, 27, 12);
  // A signed 64-bit count of nanoseconds covers about 292 years, so even 300 years overflow as a
  // span, before any subtraction from ref.
  for (const char* span : {"-6#300", "-6#1e9", "-3#1e15"}) {
    SCOPED_TRACE(span);
    SearchSpecPtr s = S(4, kWithinPast, std::string(span));
    ASSERT_TRUE(prepare({s}, ref).ok);
    EXPECT_TRUE(s->hasLowerDate && s->hasUpperDate);
    // Loose enough for a start held at the oldest date such a clock knows, around 1677.
    EXPECT_LE(s->mLowerDate, local(1730, 1, 1));
    EXPECT_EQ(s->mUpperDate, ref + std::chrono::seconds(1));
    EXPECT_TRUE(dateMatches(*s, local(1990, 6, 1)));
    EXPECT_FALSE(dateMatches(*s, ref + std::chrono::hours(1)));
  }
  // Counting a negative span back from ref moves the start into the future, so 1990 lies before
  // it.
  SearchSpecPtr future = S(4, kWithinPast, std::string("-6#-1e9"));
  ASSERT_TRUE(prepare({future}, ref).ok);
  EXPECT_FALSE(dateMatches(*future, local(1990, 6, 1))) << "a negative span admits nothing past";
}

TEST(SpecParams, DateRangesCombineAndRefuse) {
  TimeZone tz("Europe/Berlin");
  // The range narrows from one criterion to the next. The first keeps its own start, midnight on
  // 20 March; the second holds that start and its own end, midnight after 28 March. The time of
  // day, 9:00, plays no part.
  SearchSpecPtr after = S(3, kOnOrAfter, local(2023, 3, 20, 9));
  SearchSpecPtr before = S(3, kOnOrBefore, local(2023, 3, 28, 9));
  Prepared p = prepare({after, before});
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(after->hasLowerDate);
  EXPECT_FALSE(after->hasUpperDate) << "the first criterion holds only its own start";
  EXPECT_TRUE(before->hasLowerDate);
  EXPECT_EQ(before->mLowerDate, local(2023, 3, 20));
  EXPECT_EQ(before->mUpperDate, local(2023, 3, 29));  // the first instant after the range
  EXPECT_FALSE(prepare({S(4, kWithinPast, std::string("-7#2"))}).ok) << "unit 7";
  EXPECT_FALSE(prepare({S(4, kWithinPast, std::string("-x#2"))}).ok);
  // The smallest 64-bit number has no positive counterpart, so turning its sign round to get the
  // unit would overflow.
  EXPECT_FALSE(prepare({S(4, kWithinPast, std::string("-9223372036854775808#2"))}).ok) << "no unit at all";
  // strtod() reads "nan" as a number, and comparisons such as < are false for it, so a plain range
  // check would let it through.
  EXPECT_FALSE(prepare({S(4, kWithinPast, std::string("-3#nan"))}).ok);
  EXPECT_TRUE(dateMatches(*S(4, kIsExactly, local(2023, 1, 1)), local(1999, 1, 1))) << "unprepared passes";
}
