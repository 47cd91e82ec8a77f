// The textual tests of names, paths and folder names: every verb, with and
// without regard to case, composed and decomposed forms, and names that are
// not valid UTF-8.
#include <gtest/gtest.h>

#include <thread>

#include "search/ItemTest.h"
#include "search/SearchSpec.h"

using namespace SearchCriteria;

namespace {

// The object is what the user typed and the candidate is the file name it is held against.
struct NameCase {
  const char* name;
  int32_t verb;
  const char* object;
  bool caseSensitive;
  const char* candidate;
  bool matches;
};

// A word match needs a non-letter or the name's edge on both sides: "cat2" and "cat_2.png" match,
// "cats" does not. In "concat CAT" the first hit lies inside a word, so the search must go on to
// the second. "ab*b" matches "ab" because the start and end parts may share the b. Middle parts
// must follow in order, so "*b*a*" fails on "a b". Bytes that are not UTF-8 become U+FFFD. Some
// literals are split because a hex escape would otherwise swallow a following e or b as another
// digit.
const NameCase kCases[] = {
    {"exact_ci_lower", kContainsExactly, "Rep", false, "report.txt", true},
    {"exact_ci_upper", kContainsExactly, "Rep", false, "MY REPORT", true},
    {"exact_cs_lower", kContainsExactly, "Rep", true, "report.txt", false},
    {"exact_cs_upper", kContainsExactly, "Rep", true, "MY REPORT", false},
    {"exact_cs_same", kContainsExactly, "Rep", true, "Report", true},
    {"equals", kEquals, "report", false, "REPORT", true},
    {"equals_longer", kEquals, "report", false, "report.txt", false},
    {"begins_longer_text", kBeginsWith, "report.txt.bak", false, "report.txt", false},
    {"begins", kBeginsWith, "rep", false, "Report.txt", true},
    {"ends_pdf", kEndsIn, ".pdf", false, "report.pdf", true},
    {"ends_PDF", kEndsIn, ".pdf", false, "REPORT.PDF", true},
    {"ends_not", kEndsIn, ".pdf", false, "report.pdf.txt", false},
    {"not_contain", kDoesNotContain, "tmp", false, "notes", true},
    {"not_contain_hit", kDoesNotContain, "tmp", false, "TMP.log", false},
    {"contains_any_order", kContains, "annual report", false, "report annual 2020", true},
    {"contains_missing", kContains, "annual report", false, "annual.txt", false},
    {"words_space", kContainsWords, "cat", false, "my cat.jpg", true},
    {"words_underscore", kContainsWords, "cat", false, "cat_2.png", true},
    {"words_digit", kContainsWords, "cat", false, "cat2", true},
    {"words_cats", kContainsWords, "cat", false, "cats", false},
    {"words_concat", kContainsWords, "cat", false, "concat", false},
    {"words_inside_only", kContainsWords, "cat", false, "cats and concatenate", false},
    {"words_inside_only_cs", kContainsWords, "cat", true, "cats and concatenate", false},
    {"words_later_hit", kContainsWords, "cat", false, "concat CAT", true},
    {"words_both", kContainsWords, "cat dog", false, "dog-cat", true},
    {"words_one_missing", kContainsWords, "cat dog", false, "cat dogs", false},
    {"words_accent_letter", kContainsWords, "cafe", false, "caf\xC3\xA9s", false},
    {"pattern_pdf", kMatchesPattern, "*2011*.pdf", false, "report 2011 final.pdf", true},
    {"pattern_2012", kMatchesPattern, "*2011*.pdf", false, "report 2012.pdf", false},
    {"pattern_overlap", kMatchesPattern, "ab*b", false, "ab", true},
    {"pattern_nostar_equal", kMatchesPattern, "abc", false, "ABC", true},
    {"pattern_nostar_longer", kMatchesPattern, "abc", false, "abcd", false},
    {"pattern_star", kMatchesPattern, "*", false, "anything at all", true},
    {"pattern_middle_missing_cs", kMatchesPattern, "a*X*z", true, "a_x_z", false},
    {"pattern_middle_order", kMatchesPattern, "*b*a*", false, "a b", false},
    {"either_png", kContainsEitherOf, ".gif .png .jpg", false, "photo.PNG", true},
    {"either_none", kContainsEitherOf, ".gif .png .jpg", false, "photo.tif", false},
    {"ends_either_no", kEndsInEitherOf, ".gif .png .jpg", false, "gif.txt", false},
    {"ends_either_yes", kEndsInEitherOf, ".gif .png .jpg", false, "a.JPG", true},
    // Composed (Linux) and decomposed (Mac-copied) names meet the same criterion.
    {"nfc_name_nfc_text", kContainsExactly, "caf\xC3\xA9", false, "Caf\xC3\xA9.txt", true},
    {"nfd_name_nfc_text", kContainsExactly, "caf\xC3\xA9", false, "CAFE\xCC\x81.txt", true},
    {"nfc_name_nfd_text", kEquals, "cafe\xCC\x81", false, "CAF\xC3\x89", true},
    {"nfc_cs", kEquals, "caf\xC3\xA9", true, "cafe\xCC\x81", true},
    {"unicode_fold", kContainsExactly,
     "\xC3\x9F"
     "e",
     false,
     "STRA\xC3\x9F"
     "E",
     true},
    {"greek_fold", kBeginsWith, "\xCE\xA3", false, "\xCF\x83igma", true},
    // Not valid UTF-8: decoded lossily for matching, never a crash.
    {"invalid_utf8_match", kContainsExactly, "report", false, "bad\xFF\xFEREPORT", true},
    {"invalid_utf8_nomatch", kContainsExactly, "zzz", false, "bad\xC3(", false},
    {"invalid_utf8_replacement", kContainsExactly, "\xEF\xBF\xBD", false,
     "a\xFF"
     "b",
     true},
    {"unknown_verb", 42, "x", false, "x", false},
};

}  // namespace

// Each row goes through both entrances, the raw name bytes and the item view. They have to agree,
// or a name filtered out early could differ from what the full test says.
TEST(SpecNameTest, EveryVerb) {
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Make takes a verb the subject does not offer, such as 42, which Import refuses. Such a
    // criterion matches nothing.
    SearchSpecPtr spec = SearchSpec::Make(kName, c.verb, std::string(c.object));
    spec->caseSensitive = c.caseSensitive;
    // The criterion was prepared when it was made, so a change of caseSensitive counts only after
    // this call.
    spec->Recompile();
    std::string cand = c.candidate;
    EXPECT_EQ(spec->NameTest(cand.data(), cand.size()), c.matches);
    ItemView item;
    item.name = cand;
    EXPECT_EQ(spec->Matches(item), c.matches);
  }
}

// These subjects look at parentPath and leave the entry's own name out of it.
TEST(SpecNameTest, PathAndFolderNames) {
  struct Case {
    const char* name;
    Subjects subj;
    int32_t verb;
    const char* object;
    const char* parent;
    bool matches;
  };
  // Folder names are tested one component at a time, so "demo" can equal a component but
  // "home/demo" cannot. The negative verb must hold for all of them: /var/tmp/x fails because of
  // its tmp. With an empty parent there is nothing to test and the result is false, even for "does
  // not contain".
  const Case cases[] = {
      {"folder_exact", kFolderNames, kContainsExactly, "Projects", "/home/demo/Projects/2020", true},
      {"folder_not_tmp_var", kFolderNames, kDoesNotContain, "tmp", "/var/tmp/x", false},
      {"folder_not_tmp_home", kFolderNames, kDoesNotContain, "tmp", "/home/demo", true},
      {"folder_empty_parent", kFolderNames, kContainsExactly, "Projects", "", false},
      {"folder_not_empty_parent", kFolderNames, kDoesNotContain, "tmp", "", false},
      {"folder_equals_component", kFolderNames, kEquals, "demo", "/home/demo/x", true},
      {"folder_equals_not_path", kFolderNames, kEquals, "home/demo", "/home/demo", false},
      {"path_begins_sub", kPath, kBeginsWith, "/usr/share", "/usr/share/fonts", true},
      {"path_begins_top", kPath, kBeginsWith, "/usr/share", "/usr", false},
      {"path_empty", kPath, kContainsExactly, "usr", "", false},
      {"path_ci", kPath, kContainsExactly, "SHARE", "/usr/share", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchSpec s(c.subj, c.verb, std::string(c.object));
    ItemView item;
    // "entry" contains none of the searched texts, so a match can come only from the parent path.
    item.name = "entry";
    item.parentPath = c.parent;
    EXPECT_EQ(s.Matches(item), c.matches);
    // This holds for rows that do not match too: the name filter must let the entry through until
    // its path can be tested.
    EXPECT_TRUE(s.NameTest("x", 1)) << "only Name criteria filter on the raw name";
  }
}

// One prepared criterion serves several threads at once, so NameTest must not change it in a way
// that needs a lock. A shared scratch buffer, for instance, would mix up the names.
TEST(SpecNameTest, ManyThreadsShareOnePreparedCriterion) {
  SearchSpecPtr s = SearchSpec::Make(kName, kContains, std::string("annual report"));
  // "no" lacks one of the two words, and "uni" holds a non-ASCII letter, so both outcomes and
  // names beyond plain ASCII run side by side.
  const std::string yes = "Report_ANNUAL.txt", no = "annual.txt", uni = "R\xC3\xA9port annual report";
  // All eight threads may add to this counter, so it has to be atomic.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        if (!s->NameTest(yes.data(), yes.size())) ++wrong;
        if (s->NameTest(no.data(), no.size())) ++wrong;
        if (!s->NameTest(uni.data(), uni.size())) ++wrong;
      }
    });
  // Joining comes before the check so the count is final, and before the strings that the threads
  // hold by reference go out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(SpecNameTest, AsciiFoldingOfEveryByte) {
  // Every ASCII byte, in the eight-byte blocks and in the tail of a name.
  for (int c = 1; c < 128; ++c) {
    SCOPED_TRACE(c);
    if (c == '\t' || c == '\n' || c == '\r') continue;  // criteria cannot hold these
    // Upper and lower case ASCII letters lie 32 apart, so A (65) becomes a (97).
    const char lower = (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
    // Eleven characters make one full block of eight and a tail of three, so both paths meet the
    // same byte.
    const std::string candidate(11, char(c));
    SearchSpecPtr s = SearchSpec::Make(kName, kEquals, std::string(11, lower));
    EXPECT_TRUE(s->NameTest(candidate.data(), candidate.size()));
    if (lower != char(c)) {
      // Flipping the lowest bit gives a close neighbour, such as c for b or { for z. Folding that
      // changes more than the case would let it match.
      SearchSpecPtr other = SearchSpec::Make(kName, kEquals, std::string(11, char(lower ^ 0x01)));
      EXPECT_FALSE(other->NameTest(candidate.data(), candidate.size()));
    }
  }
}
