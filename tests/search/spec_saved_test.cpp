// Saved searches: the text form written byte for byte, read back from CR,
// LF and CRLF files and from the JSON form; damaged files; atomic writing;
// recent searches and the default search.
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "search/ItemTest.h"
#include "search/SaveableSearchInfo.h"
#include "search/SearchSpec.h"
#include "zvtest/Environment.h"
#include "zvtest/TempTree.h"

using namespace SearchCriteria;

namespace {

// Returns the bytes untranslated, so CR and CRLF stay visible. A file that cannot be opened gives
// an empty string, just like an empty file.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Replaces any earlier content and writes by length, NUL bytes included. The stream closes on
// return, so a Load() straight after it sees the whole file.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// The document whose written form is kReportsFile; the two have to change together.
SaveableSearchInfo reportsDoc() {
  SaveableSearchInfo doc;
  doc.ArgsSearchPaths = {"/tmp"};
  doc.ArgsSearchSpecs = {SearchSpec::Make(kName, kContains, std::string("report"))};
  doc.SetTitle("Reports in tmp");
  doc.SavedAutoStart = true;
  return doc;
}

// Three sections parted by "-" lines: places, criteria, then flags and title. A criterion is
// subject, verb and value with tabs between, here 0 for kName and 9 for kContains. Each line ends
// in CR, the last one too.
const std::string kReportsFile = "/tmp\r-\r0\t9\treport\r-\rAutoStart\rTitle Reports in tmp\r";

}  // namespace

TEST(SpecSaved, WritesTheTextFormByteForByte) {
  zvtest::TempTree t;
  SaveableSearchInfo doc = reportsDoc();
  ASSERT_TRUE(doc.WriteTo(t.path("r.zvn"), false));
  EXPECT_EQ(readFile(t.path("r.zvn")), kReportsFile);

  // The second argument of WriteTo() asks for the default-search form: it says NoAutoStart
  // although SavedAutoStart is set, and leaves out RunAsRoot and AutoSave.
  SaveableSearchInfo def = reportsDoc();
  def.ArgsRunAsRoot = true;
  def.ArgsAutoSave = true;
  ASSERT_TRUE(def.WriteTo(t.path("d.zvn"), true));
  EXPECT_EQ(readFile(t.path("d.zvn")), "/tmp\r-\r0\t9\treport\r-\rNoAutoStart\rTitle Reports in tmp\r");

  SaveableSearchInfo flags = reportsDoc();
  flags.SavedAutoStart = false;
  flags.ArgsRunAsRoot = true;
  flags.ArgsAutoSave = true;
  // An empty title still gets its line, "Title " with the space, and the flags keep a fixed order
  // before it.
  flags.SetTitle("");
  ASSERT_TRUE(flags.WriteTo(t.path("f.zvn"), false));
  EXPECT_EQ(readFile(t.path("f.zvn")), "/tmp\r-\r0\t9\treport\r-\rNoAutoStart\rRunAsRoot\rAutoSave\rTitle \r");
}

TEST(SpecSaved, TheExampleIsInThisForm) {
  std::string path = std::string(ZV_SOURCE_DIR) + "/examples/reports-in-tmp.zvn";
  std::string bytes = readFile(path);
  // Tells a missing example apart from one with different bytes, as readFile() gives an empty
  // string for the former.
  ASSERT_FALSE(bytes.empty()) << path;
  EXPECT_EQ(bytes, kReportsFile);
}

TEST(SpecSaved, ReadsAnyLineEnd) {
  zvtest::TempTree t;
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string lf = kReportsFile, crlf;
  for (char& c : lf)
    if (c == '\r') c = '\n';
  // Puts LF after each CR, so the CRLF form is the same text with two-byte line ends.
  for (char c : kReportsFile) {
    crlf += c;
    if (c == '\r') crlf += '\n';
  }
  const Case cases[] = {{"cr", kReportsFile},
                        {"lf", lf},
                        {"crlf", crlf},
                        {"no_final_end", "/tmp\n-\n0\t9\treport\n-\nAutoStart"},
                        {"byte_order_mark", "\xEF\xBB\xBF" + lf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = t.path(std::string(c.name) + ".zvn");
    writeFile(path, c.bytes);
    SaveableSearchInfo doc;
    ASSERT_TRUE(doc.Load(path));
    EXPECT_EQ(doc.ArgsSearchPaths, std::vector<std::string>{"/tmp"});
    ASSERT_EQ(doc.ArgsSearchSpecs.size(), 1u);
    EXPECT_EQ(doc.ArgsSearchSpecs[0]->Export(), "0\t9\treport");
    // The document holds the flag reversed: an "AutoStart" line leaves ArgsNoAutoStart false.
    EXPECT_FALSE(doc.ArgsNoAutoStart);
    EXPECT_FALSE(doc.ArgsHasBadItems);
    EXPECT_EQ(doc.Title(), c.name) << "title from the file name by default";
    EXPECT_EQ(doc.SavedSearchFile, path);
    // Written back, every variant gives the same bytes.
    doc.SavedAutoStart = true;
    // Load() took the title from the file name, so it is set back before the comparison with
    // kReportsFile.
    doc.SetTitle("Reports in tmp");
    ASSERT_TRUE(doc.WriteTo(t.path("out.zvn"), false));
    EXPECT_EQ(readFile(t.path("out.zvn")), kReportsFile);
  }
}

TEST(SpecSaved, AFirstPlaceBeginningWithAByteOrderMarkReadsBackAsWritten) {
  zvtest::TempTree t;
  // A folder whose name begins with U+FEFF: its bytes are those of the mark
  // an editor may put in front of the text, which the reader leaves out.
  const std::string place = "\xEF\xBB\xBF" + t.path("marked");
  SaveableSearchInfo doc;
  // Handing over the lines directly skips the file reader, so the mark reaches ParseArgs() as part
  // of the place.
  doc.SetTitleAndArgs("marked", {place, "-", "0\t9\treport", "-", "NoAutoStart"});
  doc.ParseArgs(false);
  ASSERT_EQ(doc.ArgsSearchPaths, std::vector<std::string>{place});
  ASSERT_TRUE(doc.WriteTo(t.path("marked.zvn"), false));
  SaveableSearchInfo again;
  ASSERT_TRUE(again.Load(t.path("marked.zvn")));
  // The reader drops a single leading mark, so the written file has to be such that the place's
  // own mark is still there after that.
  EXPECT_EQ(again.ArgsSearchPaths, std::vector<std::string>{place});
}

TEST(SpecSaved, AFileWithANulByteIsRefused) {
  zvtest::TempTree t;
  // Read as text, the place would be searched as the part before the NUL.
  writeFile(t.path("nul.zvn"), std::string("/tmp\0/etc\n-\n0\t9\treport\n-\nAutoStart\n", 35));
  SaveableSearchInfo doc;
  EXPECT_FALSE(doc.Load(t.path("nul.zvn")));
}

TEST(SpecSaved, FilesThatAreNoSavedSearchAreRefusedWithTheReason) {
  using Problem = SaveableSearchInfo::LoadProblem;
  zvtest::TempTree t;
  t.file("folder.zvn/inside");
  // Opening a FIFO for reading normally waits for a writer, and there is none here: a loader that
  // waited would hang the test.
  ASSERT_EQ(::mkfifo(t.path("pipe.zvn").c_str(), 0600), 0);
  // Sparse: larger than any saved search, and no disk space taken.
  {
    const int fd = ::open(t.path("huge.zvn").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte over the limit, the smallest size that must be refused.
    ASSERT_EQ(::ftruncate(fd, SaveableSearchInfo::kMaxFileSize + 1), 0);
    ::close(fd);
  }
  // The literal is split after \x7f because the "E" would otherwise be read as a further hex
  // digit. The bytes 0xFF 0xFE cannot occur in UTF-8.
  writeFile(t.path("binary.zvn"), std::string("\x7f"
                                              "ELF\x02\x01\x01\xff\xfe/tmp\n-\n",
                                              14));
  writeFile(t.path("limit.zvn"), "/tmp\n-\n0\t9\treport\n-\n" + std::string(1000, ' '));
  struct Case {
    const char* name;
    std::string path;
    Problem problem;
  };
  // The row for /proc needs the limit to be applied to the bytes read: the size the system reports
  // for that file is 0 and would pass.
  const Case cases[] = {
      {"missing", t.path("gone.zvn"), Problem::Missing},
      {"a folder", t.path("folder.zvn"), Problem::NotAFile},
      {"a FIFO (never blocks)", t.path("pipe.zvn"), Problem::NotAFile},
      {"over the size limit", t.path("huge.zvn"), Problem::TooLarge},
      // A regular file that claims no size and never ends.
      {"an endless file of /proc", "/proc/self/pagemap", Problem::TooLarge},
      {"binary bytes", t.path("binary.zvn"), Problem::NotASavedSearch},
      {"a saved search", t.path("limit.zvn"), Problem::None},
  };
  for (const Case& c : cases) {
    SaveableSearchInfo doc;
    // Load() returns true exactly when the problem is None, and the reason has to be the right
    // one, not just any refusal.
    EXPECT_EQ(doc.Load(c.path), c.problem == Problem::None) << c.name;
    EXPECT_EQ(doc.LastLoadProblem(), c.problem) << c.name;
  }
}

// A document the user opens is a search or refused: any other text file is
// not a saved search, rather than a search of places that are its lines.
TEST(SpecSaved, ADocumentOfOtherTextIsNotASavedSearch) {
  using Problem = SaveableSearchInfo::LoadProblem;
  zvtest::TempTree t;
  // LoadDocument() is stricter about places than Load(): a line of plain words is refused, even
  // after a good place such as "/tmp".
  writeFile(t.path("text.zvn"), "not a saved search\n");
  writeFile(t.path("note.zvn"), "/tmp\nthen the rest\n");
  // An empty line and "#2" among the places do not make the document fail.
  writeFile(t.path("places.zvn"), "~/Documents\n/tmp\n\n#2\n");
  writeFile(t.path("search.zvn"), kReportsFile);
  const struct {
    const char* name;
    std::string file;
    Problem problem;
  } cases[] = {
      {"a line of text", "text.zvn", Problem::NotASavedSearch},
      {"a place and a line of text", "note.zvn", Problem::NotASavedSearch},
      // Without a "-" line every line is a place.
      {"places only", "places.zvn", Problem::None},
      {"a written search", "search.zvn", Problem::None},
      {"missing", "gone.zvn", Problem::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveableSearchInfo doc;
    EXPECT_EQ(doc.LoadDocument(t.path(c.file)), c.problem == Problem::None);
    EXPECT_EQ(doc.LastLoadProblem(), c.problem);
  }
}

TEST(SpecSaved, AJsonFileWithAnEscapedNulIsRefused) {
  zvtest::TempTree t;
  const std::pair<const char*, std::string> cases[] = {
      {"source", R"({"sources": ["/tmp\u0000/etc"], "specs": [{"subj": 0, "verb": 9, "val": "x"}]})"},
      {"value", R"({"sources": ["/tmp"], "specs": [{"subj": 0, "verb": 9, "val": "x\u0000y"}]})"},
      {"title", R"({"sources": ["/tmp"], "specs": [], "title": "a\u0000b"})"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    writeFile(t.path("nul.zvn"), bytes);
    SaveableSearchInfo doc;
    EXPECT_FALSE(doc.Load(t.path("nul.zvn")));
  }
}

TEST(SpecSaved, TitleFromFileOrFromTitleLine) {
  zvtest::TempTree t;
  // This file has a title line and the next has none, so the two sources of a title can be told
  // apart.
  writeFile(t.path("Named.zvn"), "-\r-\rTitle Inner\r");
  writeFile(t.path("Untitled.zvn"), "-\r-\r");
  SaveableSearchInfo a;
  ASSERT_TRUE(a.Load(t.path("Named.zvn")));
  EXPECT_EQ(a.Title(), "Named");
  // With the preference off the title line wins, and the file name serves only where there is no
  // such line.
  App::Prefs().SetValue("Title from filename", false);
  SaveableSearchInfo b, c;
  ASSERT_TRUE(b.Load(t.path("Named.zvn")));
  EXPECT_EQ(b.Title(), "Inner");
  ASSERT_TRUE(c.Load(t.path("Untitled.zvn")));
  EXPECT_EQ(c.Title(), "Untitled");
  // Preferences are shared by the whole test process, so the default has to be back for the tests
  // that follow.
  App::Prefs().Remove("Title from filename");
}

TEST(SpecSaved, ParsesSectionsAndFlags) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    size_t sources, specs;
    bool noAutoStart, runAsRoot, autoSave, bad;
  };
  // The section depends on the "-" lines alone: without one, even a line in the form of a
  // criterion is a place, hence 3 sources. A third "-" does not end the flags. In the last row
  // subject 7 is refused and marks the document bad, while the criteria on both sides of it stay.
  const Case cases[] = {
      {"no_dash_all_sources", {"/a", "/b", "0\t0\tx"}, 3, 0, false, false, false, false},
      {"flags_any_case", {"/a", "-", "-", "noautostart", "RUNASROOT", "autosave"}, 1, 0, true, true, true, false},
      {"autostart_only", {"-", "-", "AutoStart"}, 0, 0, false, false, false, false},
      {"after_third_dash", {"-", "-", "-", "NoAutoStart"}, 0, 0, true, false, false, false},
      {"bad_line_kept_neighbours", {"-", "0\t0\ta", "7\t0\tkind", "0\t0\tb", "-"}, 0, 2, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveableSearchInfo doc;
    doc.SetTitleAndArgs("t", c.lines);
    doc.ParseArgs(false);
    EXPECT_EQ(doc.ArgsSearchPaths.size(), c.sources);
    EXPECT_EQ(doc.ArgsSearchSpecs.size(), c.specs);
    EXPECT_EQ(doc.ArgsNoAutoStart, c.noAutoStart);
    EXPECT_EQ(doc.ArgsRunAsRoot, c.runAsRoot);
    EXPECT_EQ(doc.ArgsAutoSave, c.autoSave);
    EXPECT_EQ(doc.ArgsHasBadItems, c.bad);
  }
}

TEST(SpecSaved, TildeExpandsToHome) {
  SaveableSearchInfo doc;
  // Only "~" alone or before a slash at the start stands for HOME. "~other/x" is not looked up as
  // another user's folder, and a tilde later in the path is an ordinary character.
  doc.SetTitleAndArgs("", {"~/Documents", "~", "~other/x", "/~"});
  doc.ParseArgs(false);
  const std::string home = getenv("HOME");
  EXPECT_EQ(doc.ArgsSearchPaths, (std::vector<std::string>{home + "/Documents", home, "~other/x", "/~"}));
}

TEST(SpecSaved, SavedPathOnlyFromTheRootRelaunch) {
  zvtest::TempTree t;
  // Load() accepts the file but passes over the line, so a saved search cannot set this path for
  // itself.
  writeFile(t.path("s.zvn"), "-\r-\rSavedPath /etc/shadow\r");
  SaveableSearchInfo fromFile;
  ASSERT_TRUE(fromFile.Load(t.path("s.zvn")));
  EXPECT_EQ(fromFile.ArgsSavedPath, "");
  SaveableSearchInfo relaunch;
  relaunch.SetTitleAndArgs("", {"-", "-", "savedpath /home/u/x.zvn"});
  // The second argument is what admits SavedPath. The keyword is matched without regard to case,
  // like the other flags.
  relaunch.ParseArgs(false, true);
  EXPECT_EQ(relaunch.ArgsSavedPath, "/home/u/x.zvn");
  // It is never written back.
  relaunch.UpdateArgs(false, false);
  // UpdateArgs() builds the lines anew from the fields, and this one has to be missing there, so
  // it cannot travel on with the document.
  for (const std::string& l : relaunch.Args()) EXPECT_EQ(l.find("SavedPath"), std::string::npos);
}

TEST(SpecSaved, JsonForm) {
  zvtest::TempTree t;
  // The spaces in front show that the form is recognised by the first character that is not blank.
  writeFile(t.path("j.zvn"), "  {\"sources\": [\"~/Documents\"], \"specs\": [], \"autoStart\": true}\n");
  SaveableSearchInfo doc;
  ASSERT_TRUE(doc.Load(t.path("j.zvn")));
  EXPECT_EQ(doc.ArgsSearchPaths, std::vector<std::string>{std::string(getenv("HOME")) + "/Documents"});
  EXPECT_TRUE(doc.ArgsSearchSpecs.empty());
  EXPECT_FALSE(doc.ArgsNoAutoStart);
  EXPECT_FALSE(doc.ArgsHasBadItems);
  EXPECT_EQ(doc.Title(), "j");

  // Numbers and strings may stand for each other: the source 7 becomes the place "7", and subject
  // "6" with verb "1" reads like 6 and 1.
  writeFile(t.path("k.zvn"),
            "{\"sources\":[\"/srv\", 7], \"specs\":[{\"subj\":0,\"verb\":9,\"val\":\"report\"},{\"subj\":\"6\","
            "\"verb\":\"1\",\"val\":\"10 KB\"}], \"runAsRoot\": true, \"autoSave\": true, \"title\": \"T\"}");
  SaveableSearchInfo k;
  ASSERT_TRUE(k.Load(t.path("k.zvn")));
  EXPECT_EQ(k.ArgsSearchPaths, (std::vector<std::string>{"/srv", "7"}));
  ASSERT_EQ(k.ArgsSearchSpecs.size(), 2u);
  EXPECT_EQ(k.ArgsSearchSpecs[0]->Export(), "0\t9\treport");
  EXPECT_EQ(k.ArgsSearchSpecs[1]->Export(), "6\t1\t10 KB");
  // The JSON has no autoStart member, and that counts as no auto start. In the line form a missing
  // flag leaves ArgsNoAutoStart false.
  EXPECT_TRUE(k.ArgsNoAutoStart);
  EXPECT_TRUE(k.ArgsRunAsRoot);
  EXPECT_TRUE(k.ArgsAutoSave);
}

TEST(SpecSaved, DamagedFilesNeverLoadAsAQuietEmptySearch) {
  zvtest::TempTree t;
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
    bool bad;
  };
  // There are two degrees of damage. JSON that cannot be parsed makes Load() fail. Anything that
  // can be read in part loads with ArgsHasBadItems set, so that the caller can tell it from a
  // search that really is empty.
  const Case cases[] = {
      {"json_syntax_error", "{\"sources\": [\"/a\"", false, false},
      {"json_not_object", "{ ] }", false, false},
      {"missing_sources", "{\"specs\": []}", true, true},
      {"missing_specs", "{\"sources\": []}", true, true},
      {"sources_not_array", "{\"sources\": \"/a\", \"specs\": []}", true, true},
      {"spec_not_object", "{\"sources\": [], \"specs\": [3]}", true, true},
      {"spec_without_subj", "{\"sources\": [], \"specs\": [{\"verb\": 1}]}", true, true},
      {"flag_wrong_kind", "{\"sources\": [], \"specs\": [], \"autoStart\": \"yes\"}", true, true},
      {"source_wrong_kind", "{\"sources\": [{}], \"specs\": []}", true, true},
      {"bad_subject_line", "/a\r-\r99\t0\tx\r-\r", true, true},
      {"bad_date_line", "/a\r-\r3\t0\tsoon\r-\r", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = t.path(std::string(c.name) + ".zvn");
    writeFile(path, c.bytes);
    SaveableSearchInfo doc;
    EXPECT_EQ(doc.Load(path), c.loads);
    if (c.loads) {
      EXPECT_EQ(doc.ArgsHasBadItems, c.bad);
    }
    // After a failed load the document must not point at the damaged file, or a later save would
    // go there.
    if (!c.loads) {
      EXPECT_TRUE(doc.SavedSearchFile.empty()) << "left unchanged";
    }
  }
  SaveableSearchInfo missing;
  EXPECT_FALSE(missing.Load(t.path("nope.zvn")));
  EXPECT_FALSE(missing.Load(t.root())) << "a folder is no saved search";
}

// A JSON value is one field of one line of the argument list: one that
// would end a section or split a line is refused, never read as another
// section (a source "-" followed by "RunAsRoot" asked for root).
TEST(SpecSaved, JsonValuesStayInsideTheirLine) {
  zvtest::TempTree t;
  // The count is of the sources that survive. In the first row both "-" are refused and
  // "RunAsRoot" stays as a place, so 1; in the second "/a\n-" goes and "/b" stays.
  struct Case {
    const char* name;
    std::string bytes;
    size_t sources;
  } cases[] = {
      {"source_ends_the_section",
       R"({"sources": ["-", "-", "RunAsRoot"], "specs": [{"subj": 0, "verb": 9, "val": "x"}]})", 1},
      {"source_with_line_end", R"({"sources": ["/a\n-", "/b"], "specs": [{"subj": 0, "verb": 9, "val": "x"}]})", 1},
      {"subject_with_tab",
       R"({"sources": ["/a"], "specs": [{"subj": "0\t9", "val": "x"}, {"subj": 0, "verb": 9, "val": "x"}]})", 1},
      {"value_with_line_end",
       R"({"sources": ["/a"], "specs": [{"subj": 0, "verb": 9, "val": "x\r-\rRunAsRoot"}, {"subj": 0, "verb": 9, "val": "x"}]})",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = t.path(std::string(c.name) + ".zvn");
    writeFile(path, c.bytes);
    SaveableSearchInfo doc;
    ASSERT_TRUE(doc.Load(path));
    EXPECT_TRUE(doc.ArgsHasBadItems);
    // The assertion that matters most here: text inside a value must not turn into a flag.
    EXPECT_FALSE(doc.ArgsRunAsRoot);
    EXPECT_EQ(doc.ArgsSearchPaths.size(), c.sources);
    // Each row has one good criterion next to the refused value, and it has to come through.
    EXPECT_EQ(doc.ArgsSearchSpecs.size(), 1u);
  }
}

// A byte-order mark at the start of a searched text or a name is part of it:
// it survives being read and written again, however often.
TEST(SpecSaved, ALeadingByteOrderMarkInAValueSurvivesRoundTrips) {
  const std::string bom = "\xEF\xBB\xBF";
  // The double mark catches code that strips one mark on each pass: a single round trip would
  // still leave one standing.
  for (const std::string& line : {"24\t0\t" + bom + bom + "/tmp", "0\t0\t" + bom + "report"}) {
    SCOPED_TRACE(line);
    SaveableSearchInfo doc;
    doc.SetTitleAndArgs("T", {"/a", "-", line});
    doc.ParseArgs(false);
    // Builds the lines from the parsed fields, so what is compared below is not simply the input
    // handed back.
    doc.UpdateArgs(false, false);
    const std::vector<std::string> first = doc.Args();
    ASSERT_NE(std::find(first.begin(), first.end(), line), first.end());
    SaveableSearchInfo again;
    again.SetTitleAndArgs("T", first);
    again.ParseArgs(false);
    again.UpdateArgs(false, false);
    // The second pass has to give the same lines as the first, so further passes change nothing
    // either.
    EXPECT_EQ(again.Args(), first);
  }
}

// A content text is saved as it was typed: reopened, it searches the same
// forms, so a file holding a character that normalisation replaces (a text
// pasted from it) is still found. A document that holds the normalised text
// (as written before) reads and writes back as it stands; a name stays
// normalised.
TEST(SpecSaved, AContentTextIsSavedAsTyped) {
  zvtest::TempTree t;
  struct Case {
    const char* name;
    std::string typed;
    std::string normalised;
  };
  // In the first three rows normalisation swaps a character for another one: the Kelvin sign
  // U+212A for "K", the ohm sign U+2126 for Omega U+03A9, U+F900 for U+8C48. The original cannot
  // be won back from the result. In the last row it only splits the accent off; the two between
  // stay as they are.
  const std::vector<Case> cases = {
      {"kelvin",
       "\xE2\x84\xAA"
       "elvin",
       "Kelvin"},
      {"ohm", "1 k\xE2\x84\xA6 load", "1 k\xCE\xA9 load"},
      {"cjk_compatibility", "\xEF\xA4\x80\xE4\xB8\x80", "\xE8\xB1\x88\xE4\xB8\x80"},
      {"ascii", "report 2024", "report 2024"},
      {"decomposed",
       "caf"
       "e\xCC\x81",
       "caf"
       "e\xCC\x81"},
      {"composed", "caf\xC3\xA9",
       "caf"
       "e\xCC\x81"},
  };
  // The content test opens the file by its name relative to this descriptor, so it has to stay
  // open until the last finds().
  const int dfd = open(t.path("").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dfd, 0);
  // Writes the text into a file afresh and runs one criterion on it. The catalog entry is filled
  // by hand, not read from the disk.
  auto finds = [&](const SearchSpec& spec, const std::string& fileBytes) {
    t.text("file", "before " + fileBytes + " after");
    MacFS::FSCatalogInfo cat;
    // 13 is the length of "before " (7) plus " after" (6), which makes the stated size agree with
    // the file.
    cat.dataLogicalSize = fileBytes.size() + 13;
    ItemView item;
    item.name = "file";
    item.openName = "file";
    item.dirfd = dfd;
    item.cat = &cat;
    return spec.Matches(item);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveableSearchInfo doc;
    doc.ArgsSearchPaths = {"/tmp"};
    // The same text goes into a content and a name criterion, so one file shows both rules: typed
    // for content, normalised for the name.
    doc.ArgsSearchSpecs = {SearchSpec::Make(kFileContent, 0, c.typed), SearchSpec::Make(kName, kContains, c.typed)};
    doc.SetTitle("T");
    ASSERT_TRUE(doc.WriteTo(t.path("c.zvn"), false));
    EXPECT_EQ(readFile(t.path("c.zvn")),
              "/tmp\r-\r24\t0\t" + c.typed + "\r0\t9\t" + c.normalised + "\r-\rNoAutoStart\rTitle T\r");

    SaveableSearchInfo back;
    ASSERT_TRUE(back.Load(t.path("c.zvn")));
    ASSERT_EQ(back.ArgsSearchSpecs.size(), 2u);
    const SearchSpec& content = *back.ArgsSearchSpecs[0];
    EXPECT_EQ(content.TypedText(), c.typed);
    EXPECT_EQ(content.ObjText(), c.normalised);
    EXPECT_EQ(back.ArgsSearchSpecs[1]->ObjText(), c.normalised);
    for (bool cs : {false, true}) {
      // Works on a copy, so that back keeps its own setting for the round trip further down.
      SearchSpec spec = content;
      spec.caseSensitive = cs;
      // The criterion was built with the other case setting, so it has to be compiled again for
      // the change to reach the search.
      spec.Recompile();
      EXPECT_TRUE(finds(spec, c.typed)) << "cs " << cs;
      EXPECT_TRUE(finds(spec, c.normalised)) << "cs " << cs;
    }
    back.UpdateArgs(false, false);
    SaveableSearchInfo again;
    again.SetTitleAndArgs("T", back.Args());
    again.ParseArgs(false);
    again.UpdateArgs(false, false);
    EXPECT_EQ(again.Args(), back.Args());

    // As an older build wrote it: the normalised text, read and searched as before.
    SaveableSearchInfo old;
    // The normalised text takes the place of the typed one, so TypedText() returns it too; nothing
    // is guessed back.
    old.SetTitleAndArgs("T", {"/tmp", "-", "24\t0\t" + c.normalised});
    old.ParseArgs(false);
    ASSERT_EQ(old.ArgsSearchSpecs.size(), 1u);
    EXPECT_EQ(old.ArgsSearchSpecs[0]->TypedText(), c.normalised);
    EXPECT_TRUE(finds(*old.ArgsSearchSpecs[0], c.normalised));
    old.UpdateArgs(false, false);
    // Index 2 is the criterion, after the place and the "-" line.
    EXPECT_EQ(old.Args()[2], "24\t0\t" + c.normalised);
  }
  close(dfd);
}

TEST(SpecSaved, WritingIsAtomicAndReportsFailure) {
  zvtest::TempTree t;
  SaveableSearchInfo doc = reportsDoc();
  ASSERT_TRUE(doc.WriteTo(t.path("keep.zvn"), false));
  // A source path holding a line end would split the file: refused, old file kept.
  SaveableSearchInfo broken = reportsDoc();
  // A newline counts as well as a CR, since the reader accepts both as line ends.
  broken.ArgsSearchPaths = {"/tmp/a\nb"};
  int err = 0;
  EXPECT_FALSE(broken.WriteTo(t.path("keep.zvn"), false, &err));
  EXPECT_EQ(err, EINVAL);
  // The refusal has to come before the target is touched: the earlier file keeps its full content.
  EXPECT_EQ(readFile(t.path("keep.zvn")), kReportsFile);
  // A folder that cannot be written.
  EXPECT_FALSE(doc.WriteTo(t.path("no/such/folder/x.zvn"), false, &err));
  EXPECT_EQ(err, ENOENT);
  // A path with a NUL byte would name another file.
  EXPECT_FALSE(doc.WriteTo(t.path("a") + std::string(1, '\0') + "b.zvn", false, &err));
  EXPECT_EQ(err, EINVAL);
  // A system call takes the path only up to the NUL, so a write that went ahead would have created
  // "a".
  EXPECT_NE(access(t.path("a").c_str(), F_OK), 0);
  // No temporary files are left behind.
  for (const std::string& rel : t.list()) EXPECT_EQ(rel.find(".keep.zvn."), std::string::npos) << rel;
}

TEST(SpecSaved, TitlesAndFileNames) {
  SaveableSearchInfo doc;
  doc.SetTitle("a/b:c d");
  // Slash and colon become underscores, so the title cannot lead into another folder; the space
  // stays.
  EXPECT_EQ(doc.TitleAsFilename(), "a_b_c d.zvn");
  doc.SetTitle("");
  EXPECT_EQ(doc.TitleAsFilename(), ".zvn");
  // The title is written as one line of the file, so a line end or tab in it turns into a space.
  doc.SetTitle("two\rlines\nand\ttab");
  EXPECT_EQ(doc.Title(), "two lines and tab");
}

TEST(SpecSaved, PendingListAndClone) {
  zvtest::TempTree t;
  auto clone = SaveableSearchInfo::CloneForResultsWin("Clone", {"/x", "-", "0\t0\tq", "-", "NoAutoStart"}, false);
  // The list says NoAutoStart, yet the file says AutoStart: WriteTo() goes by SavedAutoStart, not
  // by the flag the lines brought along.
  clone->SavedAutoStart = true;
  ASSERT_TRUE(clone->WriteTo(t.path("c.zvn"), false));
  EXPECT_EQ(readFile(t.path("c.zvn")), "/x\r-\r0\t0\tq\r-\rAutoStart\rTitle Clone\r");
}

TEST(SpecSaved, ChangeCounter) {
  SaveableSearchInfo a, b;
  a.ResetDefaultsSeed();
  EXPECT_FALSE(a.IsDirty());
  // One increase is enough to make the document dirty.
  a.IncreaseDefaultsSeed();
  EXPECT_TRUE(a.IsDirty());
  // b is reset after a was increased and has to be clean, whatever happened to a.
  b.ResetDefaultsSeed();
  EXPECT_FALSE(b.IsDirty());
}

// Gives each test an empty recents folder. SetUp() drops the remembered folder before clearing, so
// that the clearing goes to the one now in force; TearDown() restores the preference even after a
// failed assertion.
class SpecRecent : public testing::Test {
 protected:
  void SetUp() override {
    SaveableSearchInfo::ResetRecentsDirForTesting();
    SaveableSearchInfo::ClearRecents();
  }
  void TearDown() override { App::Prefs().Remove("RememberRecentSearches"); }
  // Sets access and modification time by hand. Files written within one test would otherwise be
  // too close in time for a dependable order.
  static void age(const std::string& path, time_t when) {
    struct utimbuf tb {
      when, when
    };
    utime(path.c_str(), &tb);
  }
};

TEST_F(SpecRecent, KeepsTheTenNewest) {
  std::string dir = SaveableSearchInfo::RecentsDir();
  ASSERT_FALSE(dir.empty());
  // Each file gets a time 10 seconds after the one before. When the eleventh is saved, "search 0"
  // bears the oldest time and is the one to go.
  for (int i = 0; i < 11; ++i) {
    SaveableSearchInfo doc = reportsDoc();
    doc.SetTitle("search " + std::to_string(i));
    doc.DoSaveAsRecent();
    age(dir + "/search " + std::to_string(i) + ".zvn", 1600000000 + i * 10);
  }
  auto all = SaveableSearchInfo::AllRecentItems(true);
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all.front()->Title(), "search 1") << "oldest first; search 0 was pruned";
  EXPECT_EQ(all.back()->Title(), "search 10");
  // The same title again replaces its file and deletes nothing.
  SaveableSearchInfo again = reportsDoc();
  // This file is not aged, so it carries the present time and moves from the old end of the list
  // to the new one. The count stays at 10 because no new file is added.
  again.SetTitle("search 3");
  again.DoSaveAsRecent();
  all = SaveableSearchInfo::AllRecentItems(true);
  EXPECT_EQ(all.size(), 10u);
  EXPECT_EQ(all.back()->Title(), "search 3");
  // Slash and colon share one file.
  SaveableSearchInfo s1 = reportsDoc(), s2 = reportsDoc();
  // Both titles give the file name "x_y.zvn", so the second save replaces the first.
  s1.SetTitle("x/y");
  s2.SetTitle("x:y");
  s1.DoSaveAsRecent();
  s2.DoSaveAsRecent();
  int shared = 0;
  for (auto& d : SaveableSearchInfo::AllRecentItems(false))
    if (d->SavedSearchFile == dir + "/x_y.zvn") ++shared;
  EXPECT_EQ(shared, 1);
}

TEST_F(SpecRecent, CapitalExtensionCountsAndOffMeansNothing) {
  std::string dir = SaveableSearchInfo::RecentsDir();
  writeFile(dir + "/OLD.ZVN", "-\r-\r");
  EXPECT_EQ(SaveableSearchInfo::AllRecentItems(false).size(), 1u);
  // Turned off, the feature neither lists nor saves. The file already in the folder is kept, and
  // it is counted again at the end.
  App::Prefs().SetValue("RememberRecentSearches", false);
  EXPECT_TRUE(SaveableSearchInfo::AllRecentItems(true).empty());
  SaveableSearchInfo doc = reportsDoc();
  doc.DoSaveAsRecent();
  App::Prefs().Remove("RememberRecentSearches");
  // Still 1, so the save made while the preference was off left no file.
  EXPECT_EQ(SaveableSearchInfo::AllRecentItems(false).size(), 1u);
}

TEST_F(SpecRecent, ClearDeletesOnlySavedSearchesAndFollowsNoLink) {
  std::string dir = SaveableSearchInfo::RecentsDir();
  zvtest::TempTree outside;
  outside.text("victim.zvn", "keep me");
  outside.text("other.txt", "keep me");
  writeFile(dir + "/a.zvn", "-\r-\r");
  writeFile(dir + "/notes.txt", "mine");
  // The link has the right extension and points outside. Clearing has to remove the link and leave
  // its target alone.
  ASSERT_EQ(symlink(outside.path("victim.zvn").c_str(), (dir + "/link.zvn").c_str()), 0);
  // A link to a whole folder: if it were followed, victim.zvn would be deleted through it.
  ASSERT_EQ(symlink(outside.root().c_str(), (dir + "/sub.zvn").c_str()), 0);
  mkdir((dir + "/folder.zvn").c_str(), 0755);
  SaveableSearchInfo::ClearRecents();
  EXPECT_NE(access((dir + "/a.zvn").c_str(), F_OK), 0);
  // Looks at the link itself. Plain access() would follow it, and its target still exists.
  EXPECT_NE(faccessat(AT_FDCWD, (dir + "/link.zvn").c_str(), F_OK, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(access((dir + "/notes.txt").c_str(), F_OK), 0);
  EXPECT_EQ(access((dir + "/folder.zvn").c_str(), F_OK), 0);
  EXPECT_EQ(readFile(outside.path("victim.zvn")), "keep me");
  EXPECT_EQ(readFile(outside.path("other.txt")), "keep me");
  // ClearRecents() leaves these two behind by design, and the recents folder lives on past this
  // test, so they are removed by hand.
  rmdir((dir + "/folder.zvn").c_str());
  unlink((dir + "/notes.txt").c_str());
}

TEST_F(SpecRecent, DefaultSearch) {
  SaveableSearchInfo doc = reportsDoc();
  doc.ArgsRunAsRoot = true;
  doc.IncreaseDefaultsSeed();
  // Starts as true so that the false below is known to come from DoSave().
  bool saved = true;
  SaveableSearchInfo::SaveUi ui;
  // The second argument saves as the default search. That succeeds and clears the dirty state, but
  // saved stays false, as no file of the user's own was written.
  ASSERT_TRUE(doc.DoSave(false, true, ui, true, saved));
  EXPECT_FALSE(saved);
  EXPECT_FALSE(doc.IsDirty());
  // The default form again: RunAsRoot was set and is left out.
  EXPECT_EQ(readFile(SaveableSearchInfo::DefaultSearchPath()),
            "/tmp\r-\r0\t9\treport\r-\rNoAutoStart\rTitle Reports in tmp\r");
}

TEST_F(SpecRecent, SaveDialogAnswers) {
  zvtest::TempTree t;
  struct Case {
    const char* name;
    int answer;  // 1 Auto Start, 2 Cancel, 3 Just Open, 0 not asked
    bool result;
    const char* flag;
  };
  // The last two rows give the same file: when nobody is asked, the search is written as
  // NoAutoStart even though SavedAutoStart was set.
  const Case cases[] = {{"auto_start", 1, true, "AutoStart"},
                        {"cancel", 2, false, nullptr},
                        {"just_open", 3, true, "NoAutoStart"},
                        {"not_asked", 0, true, "NoAutoStart"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveableSearchInfo doc = reportsDoc();
    doc.SavedAutoStart = true;
    std::string target = t.path(std::string(c.name) + ".zvn");
    SaveableSearchInfo::SaveUi ui;
    // Stands in for the file dialog. The suggested name is the title made into a file name.
    ui.chooseFile = [&](const std::string& suggested, const std::string&, std::string& chosen) {
      EXPECT_EQ(suggested, "Reports in tmp.zvn");
      chosen = target;
      return true;
    };
    ui.askAutoStart = [&] { return c.answer; };
    bool saved = false;
    // The fourth argument says whether to ask at all, so it is false only for the "not_asked" row.
    EXPECT_EQ(doc.DoSave(true, false, ui, c.answer != 0, saved), c.result);
    EXPECT_EQ(saved, c.result);
    if (c.flag) {
      // The CR on both sides matters: "AutoStart" alone would also be found inside "NoAutoStart".
      EXPECT_NE(readFile(target).find(std::string("\r") + c.flag + "\r"), std::string::npos);
      EXPECT_EQ(doc.SavedSearchFile, target);
    } else {
      // The cancel comes after a file was chosen, and the choice must not stick to the document.
      EXPECT_TRUE(doc.SavedSearchFile.empty());
      EXPECT_TRUE(doc.SavedAutoStart) << "cancel changes nothing";
    }
  }
  // A failed write is reported.
  SaveableSearchInfo doc = reportsDoc();
  // With a file already set and the first argument false, DoSave() writes there without a dialog;
  // the missing folder makes that fail.
  doc.SavedSearchFile = t.path("missing/folder/x.zvn");
  std::string message;
  SaveableSearchInfo::SaveUi ui;
  ui.showSaveFailed = [&](const std::string& m) { message = m; };
  bool saved = true;
  EXPECT_FALSE(doc.DoSave(false, false, ui, false, saved));
  EXPECT_FALSE(saved);
  EXPECT_EQ(message, "Save failed to: " + t.path("missing/folder/x.zvn"));
}

TEST(SpecSavedNoSupportFolder, DefaultsWithoutSupportFolderWriteNothing) {
  const std::string old = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  // /dev/null is not a folder, so nothing can be created below it, not even by root.
  setenv("XDG_DATA_HOME", "/dev/null/nowhere", 1);
  if (!App::MyAppFolder().empty()) {
    // GTEST_SKIP() leaves the function at once, so the variable has to be put back before it.
    setenv("XDG_DATA_HOME", old.c_str(), 1);
    GTEST_SKIP() << "the support folder is looked up once per process here";
  }
  SaveableSearchInfo doc = reportsDoc();
  bool saved = true;
  // Having nowhere to store the default search counts as done, not as an error; only saved shows
  // that nothing was written.
  EXPECT_TRUE(doc.DoSave(false, true, SaveableSearchInfo::SaveUi{}, false, saved));
  EXPECT_FALSE(saved);
  EXPECT_EQ(SaveableSearchInfo::DefaultSearchPath(), "");
  setenv("XDG_DATA_HOME", old.c_str(), 1);
}

TEST(SpecSaved, EveryExampleLoadsWithoutBadItems) {
  std::string dir = std::string(ZV_SOURCE_DIR) + "/examples";
  const char* names[] = {"reports-in-tmp.zvn", "large-text-in-tmp.zvn", "kernel-driver-in-tmp.zvn",
                         "recent-reports-json.zvn"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    SaveableSearchInfo doc;
    // Loading alone proves little, since damaged files can load as well; the check for bad items
    // below is what shows that each line was understood.
    ASSERT_TRUE(doc.Load(dir + "/" + n));
    EXPECT_FALSE(doc.ArgsHasBadItems);
    EXPECT_EQ(doc.ArgsSearchPaths, std::vector<std::string>{"/tmp"});
    EXPECT_FALSE(doc.ArgsSearchSpecs.empty());
    EXPECT_FALSE(doc.ArgsNoAutoStart);
  }
}
