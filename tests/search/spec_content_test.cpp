// File contents: chunk borders, short reads, encodings and byte-order
// marks, case, symbolic links, stop requests and files that cannot be read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "search/ContentPatterns.h"
#include "search/ItemTest.h"
#include "search/SearchSpec.h"
#include "zvtest/TempTree.h"

using namespace SearchCriteria;

namespace {

std::string utf16(const std::string& ascii, bool bigEndian) {
  std::string out;
  for (char c : ascii) {
    if (bigEndian) out += '\0';
    out += c;
    if (!bigEndian) out += '\0';
  }
  return out;
}

// SharedDatabasesKeepEveryHit's answer forced while it lives (-1: the
// library's own; 0: a database per form).
struct SharedTrust {
  explicit SharedTrust(int trusted) { ContentPatterns::SetSharedDatabasesTrustedForTesting(trusted); }
  ~SharedTrust() { ContentPatterns::SetSharedDatabasesTrustedForTesting(-1); }
};

struct Matcher {
  std::shared_ptr<const ContentPatterns> pats;
  Matcher(const std::string& text, bool cs) : pats(ContentPatterns::Make(text, cs)) {}
  bool file(const zvtest::TempTree& t, const std::string& rel, ContentBuffer& buf, bool isLink = false,
            const std::atomic<bool>* stop = nullptr) const {
    struct stat st {};
    lstat(t.path(rel).c_str(), &st);
    return pats->MatchFile(AT_FDCWD, t.path(rel).c_str(), uint64_t(st.st_size), isLink, buf, stop);
  }
};

}  // namespace

TEST(SpecContent, Encodings) {
  zvtest::TempTree t;
  const std::string latin1Cafe = "Caf\xE9";
  struct Case {
    const char* name;
    std::string text;  // the criterion (UTF-8)
    bool caseSensitive;
    std::string content;
    bool found;
  };
  const std::vector<Case> cases = {
      {"ascii_ci", "Report", false, "see the REPORT here", true},
      {"ascii_cs_other_case", "Report", true, "see the REPORT here", false},
      {"ascii_cs_same", "REPORT", true, "see the REPORT here", true},
      {"utf8_nonascii_ci", "CAF\xC3\x89", false, "un caf\xC3\xA9 noir", true},
      {"utf8_nfd_file_nfc_text", "caf\xC3\xA9", true, "un cafe\xCC\x81 noir", true},
      {"utf16le_bom", "report", false, "\xFF\xFE" + utf16("the Report!", false), true},
      {"utf16le_bom_utf8_only", "report", false,
       "\xFF\xFE"
       "report",
       false},
      {"utf16be_bom", "report", true, "\xFE\xFF" + utf16("a report", true), true},
      {"utf16be_no_bom_even_offset", "report", false, "xy" + utf16("REPORT", true) + "z", true},
      {"utf16le_no_bom_even", "report", true, "ab" + utf16("report", false), true},
      {"utf8_bom_text_only_utf16", "report", false, "\xEF\xBB\xBF" + utf16("report", false), false},
      {"utf8_bom_text_utf8", "report", false,
       "\xEF\xBB\xBF"
       "a report",
       true},
      {"latin1_ci", "CAF\xC3\x89", false, "un " + latin1Cafe + " noir", true},
      {"latin1_cs", "Caf\xC3\xA9", true, "un " + latin1Cafe + " noir", true},
      {"latin1_cs_other_case", "CAF\xC3\x89", true, "un " + latin1Cafe + " noir", false},
      {"utf16_nonascii_ci_even", "\xC3\x84rger", false,
       std::string("zz") + std::string("\x00\xE4\x00r\x00g\x00"
                                       "e\x00r",
                                       10),
       true},
      {"absent", "kernel driver", false, "a kernel and a driver", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.text(c.name, c.content);
    Matcher m(c.text, c.caseSensitive);
    ContentBuffer buf;
    EXPECT_EQ(m.file(t, c.name, buf), c.found);
  }
}

namespace {

// A UTF-8 text in UTF-16 (QString's code units).
std::string units(const char* utf8, bool bigEndian) {
  std::string out;
  for (QChar c : QString::fromUtf8(utf8)) {
    char16_t u = c.unicode();
    out += bigEndian ? char(u >> 8) : char(u & 0xFF);
    out += bigEndian ? char(u & 0xFF) : char(u >> 8);
  }
  return out;
}

const std::string kBomLE = "\xFF\xFE";

}  // namespace

// A UTF-16 text is where the file's code units spell it, at even offsets
// from its start; the same bytes one byte off are the halves of other
// characters.
TEST(SpecContent, Utf16MatchesOnCodeUnitBoundaries) {
  zvtest::TempTree t;
  struct Case {
    const char* name;
    const char* text;
    std::string content;
    bool found;
  };
  const std::vector<Case> cases = {
      // The mark says little-endian, the text is big-endian: 61 00 62 00 at offset 3.
      {"bom_le_text_be", "ab", kBomLE + units("abc", true), false},
      // U+6100 U+6200 U+6300 (bytes 00 61 00 62 00 63) and more.
      {"bom_le_cjk_halves", "ab",
       kBomLE + units("\xE6\x84\x80\xE6\x88\x80\xE6\x8C\x80 \xE4\xB8\xAD\xE6\x96\x87", false), false},
      {"bom_le_text_le", "ab", kBomLE + units("xaby", false), true},
      {"no_bom_le_odd", "report", "x" + units("report", false) + "y", false},
      {"no_bom_le_even", "report", "xy" + units("report", false) + "z", true},
      {"no_bom_be_odd", "report", "x" + units("report", true) + "y", false},
      {"no_bom_be_even", "report", "xy" + units("report", true) + "z", true},
      {"nonascii_le_odd", "\xC3\x84rger", "x" + units("\xC3\x84rger", false) + "y", false},
      {"nonascii_le_even", "\xC3\x84rger", "xy" + units("\xC3\x84rger", false) + "z", true},
      {"nonascii_be_odd", "\xC3\x84rger", "x" + units("\xC3\x84rger", true) + "y", false},
      {"nonascii_be_even", "\xC3\x84rger", "xy" + units("\xC3\x84rger", true) + "z", true},
      {"cjk_le_odd", "\xE4\xB8\xAD\xE6\x96\x87", "x" + units("\xE4\xB8\xAD\xE6\x96\x87", false) + "y", false},
      {"cjk_le_even", "\xE4\xB8\xAD\xE6\x96\x87", "xy" + units("\xE4\xB8\xAD\xE6\x96\x87", false) + "z", true},
      // An odd hit first, an even one later: the search goes on past the first.
      {"odd_then_even", "report", "x" + units("report", false) + "y" + units("report", false), true},
  };
  for (const Case& c : cases) {
    for (bool caseSensitive : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (caseSensitive ? " case-sensitive" : " without case"));
      t.text(c.name, c.content);
      ContentBuffer buf;
      EXPECT_EQ(Matcher(c.text, caseSensitive).file(t, c.name, buf), c.found);
      if (!caseSensitive && c.found) {
        // Without regard to case, the text typed in other capitals.
        QByteArray upper = QString::fromUtf8(c.text).toUpper().toUtf8();
        EXPECT_TRUE(Matcher(upper.toStdString(), false).file(t, c.name, buf));
      }
    }
  }
}

// Chunk borders and short reads put the start of a searched region at any
// offset of the file: a UTF-16 text is found at the even offsets around the
// border and never at the odd ones.
TEST(SpecContent, Utf16AlignmentAcrossChunkBorders) {
  zvtest::TempTree t;
  const size_t chunk = 4096;
  struct Form {
    const char* text;    // the criterion
    const char* inFile;  // the text as the file holds it
    bool bigEndian;
    bool caseSensitive;
  };
  const std::vector<Form> forms = {
      {"needle", "needle", false, true},
      {"needle", "NeEdLe", false, false},
      {"needle", "NEEDLE", true, false},
      {"\xC3\xA4rger", "\xC3\x84RGER", false, false},
      {"\xC3\xA4rger", "\xC3\xA4rger", true, true},
  };
  for (bool bom : {false, true}) {
    for (size_t at : {chunk - 7, chunk - 6, chunk - 3, chunk - 2, chunk - 1, chunk, chunk + 1, 2 * chunk - 5}) {
      for (const Form& f : forms) {
        std::string content(3 * chunk, 'x');
        if (bom) content.replace(0, 2, f.bigEndian ? "\xFE\xFF" : kBomLE);
        const std::string inFile = units(f.inFile, f.bigEndian);
        content.replace(at, inFile.size(), inFile);
        t.text("border", content);
        for (size_t cap : {0, 7, 1000, 4095}) {
          SCOPED_TRACE(testing::Message() << "at=" << at << " cap=" << cap << " bom=" << bom << " text=" << f.text
                                          << " cs=" << f.caseSensitive);
          ContentPatterns::SetShortReadCapForTesting(cap);
          ContentBuffer buf(chunk);
          EXPECT_EQ(Matcher(f.text, f.caseSensitive).file(t, "border", buf), at % 2 == 0);
          ContentPatterns::SetShortReadCapForTesting(0);
        }
      }
    }
  }
}

namespace {

// A file of `size` bytes holding `pieces` (offset, bytes) and holes between
// them; returns the offset of its first hole (the file's size when the file
// system keeps none).
off_t sparseFile(const std::string& path, off_t size, const std::vector<std::pair<off_t, std::string>>& pieces) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = ::ftruncate(fd, size) == 0;
  for (const auto& [at, bytes] : pieces)
    ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), at) == ssize_t(bytes.size());
  off_t hole = ok ? ::lseek(fd, 0, SEEK_HOLE) : -1;
  ::close(fd);
  return hole;
}

}  // namespace

// Holes read as zeros: a text touching a hole's edge, or lying wholly in
// one, is found as if the zeros had been read; the hole itself is not read.
TEST(SpecContent, SparseFilesAreSearchedWithoutReadingTheirHoles) {
  zvtest::TempTree t;
  const off_t block = 4096;
  const off_t gib = off_t(1) << 30;
  const std::string x(block, 'x');
  // One data block, a hole of 1 GiB, one data block, a hole to the end;
  // the first block ends and the second begins with the text given.
  auto make = [&](const char* name, const std::string& lastBytes, const std::string& firstBytes, bool bom) {
    std::string a = x, b = x;
    a.replace(size_t(block) - lastBytes.size(), lastBytes.size(), lastBytes);
    b.replace(0, firstBytes.size(), firstBytes);
    if (bom) a.replace(0, 2, kBomLE);
    return sparseFile(t.path(name), 2 * gib + 1, {{0, a}, {block + gib, b}});
  };
  const std::string z2("\0\0", 2);
  struct Case {
    const char* name;
    std::string last, first;  // the data's bytes at the hole's start and end
    std::string text;
    bool found;
  };
  const std::string nul(1, '\0');
  const std::vector<Case> cases = {
      {"text_before_hole", "TAIL", "", "TAIL" + z2, true},
      {"text_after_hole", "", "HEAD", z2 + "HEAD", true},
      {"zeros_in_hole", "", "", z2 + z2 + z2, true},
      {"absent", "TAIL", "HEAD", "TAIL" + z2 + "x", false},
      {"text_of_data_only", "XYZ", "", "XYZ", true},
      // UTF-16 little-endian (a mark at the start keeps the UTF-8 forms
      // out): "X" and a NUL character at an even offset, ending in the hole...
      {"utf16_into_hole", "X" + nul, "", "X" + nul, true},
      // ... and one byte off, where only a byte search would see 58 00 00 00.
      {"utf16_into_hole_odd", "X", "", "X" + nul, false},
      // A NUL character and "X" at an even offset, beginning in the hole...
      {"utf16_out_of_hole", "", "X" + nul, nul + "X", true},
      // ... and one byte off.
      {"utf16_out_of_hole_odd", "", nul + "X" + nul, nul + "X", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool utf16 = std::string(c.name).rfind("utf16", 0) == 0;
    ASSERT_EQ(make(c.name, c.last, c.first, utf16), block) << "the file system keeps holes";
    for (bool caseSensitive : {true, false}) {
      std::string text = c.text;
      if (!caseSensitive)
        for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      ContentBuffer buf(64 * 1024);
      EXPECT_EQ(Matcher(text, caseSensitive).file(t, c.name, buf), c.found) << "case-sensitive " << caseSensitive;
      EXPECT_LT(buf.bytesRead, uint64_t(4 * block)) << "the holes were read";
    }
  }
}

// A hole shorter than a text is given whole: a text of zeros between two
// data blocks, across the whole hole, is found.
TEST(SpecContent, ATextAcrossAWholeShortHole) {
  zvtest::TempTree t;
  const std::string x(4096, 'x');
  std::string a = x, b = x;
  a.replace(4090, 6, "before");
  b.replace(0, 5, "after");
  ASSERT_EQ(sparseFile(t.path("short-hole"), 3 * 4096, {{0, a}, {2 * 4096, b}}), 4096);
  const std::string across = "before" + std::string(4096, '\0') + "after";
  ContentBuffer buf(4096);
  EXPECT_TRUE(Matcher(across, true).file(t, "short-hole", buf));
  EXPECT_FALSE(Matcher("before" + std::string(4095, '\0') + "after", true).file(t, "short-hole", buf));
  EXPECT_FALSE(Matcher("before" + std::string(4097, '\0') + "after", true).file(t, "short-hole", buf));
}

TEST(SpecContent, PatternsOfAText) {
  auto ascii = ContentPatterns::Make("abc", false);
  ASSERT_EQ(ascii->Patterns().size(), 3u);
  EXPECT_EQ(ascii->MinSize(), 3u);
  EXPECT_EQ(ascii->TailSize(), 6u);
  auto accented = ContentPatterns::Make("caf\xC3\xA9", false);
  // UTF-8 composed and decomposed, UTF-16 LE and BE, Latin-1.
  EXPECT_EQ(accented->Patterns().size(), 5u);
  auto greek = ContentPatterns::Make("\xCE\xA3", false);
  EXPECT_EQ(greek->Patterns().size(), 3u) << "no Latin-1 form for a Greek letter";
}

TEST(SpecContent, SmallFileIsNotOpened) {
  zvtest::TempTree t;
  t.text("two", "ab");
  Matcher m("abc", false);
  ContentBuffer buf;
  EXPECT_FALSE(m.file(t, "two", buf));
  EXPECT_EQ(buf.opened, 0u);
}

TEST(SpecContent, ChunkBordersAndShortReads) {
  zvtest::TempTree t;
  const size_t chunk = 4096;
  for (size_t startBefore : {1, 2, 5, 6}) {
    for (size_t cap : {0, 7, 1000}) {
      SCOPED_TRACE(testing::Message() << "before=" << startBefore << " cap=" << cap);
      std::string content(3 * chunk, 'x');
      content.replace(chunk - startBefore, 6, "needle");
      t.text("border", content);
      ContentPatterns::SetShortReadCapForTesting(cap);
      ContentBuffer buf(chunk);
      EXPECT_TRUE(Matcher("NEEDLE", false).file(t, "border", buf));
      EXPECT_TRUE(Matcher("needle", true).file(t, "border", buf));
      EXPECT_FALSE(Matcher("needles", false).file(t, "border", buf));
      ContentPatterns::SetShortReadCapForTesting(0);
    }
  }
}

TEST(SpecContent, FortyMiBFileWithTheTextAcrossSixteenMiB) {
  zvtest::TempTree t;
  const std::string path = t.path("big");
  {
    std::ofstream f(path, std::ios::binary);
    std::string block(1 << 20, 'y');
    for (int i = 0; i < 40; ++i) {
      if (i == 15) block.replace(block.size() - 2, 2, "ke");
      if (i == 16) block.replace(0, 11, "rnel driver");
      f.write(block.data(), std::streamsize(block.size()));
      block.assign(1 << 20, 'y');
    }
  }
  ContentBuffer buf;
  EXPECT_TRUE(Matcher("kernel driver", false).file(t, "big", buf));
  EXPECT_FALSE(Matcher("kernel drivers", false).file(t, "big", buf));
}

TEST(SpecContent, SymbolicLinksAreDecidedByTheirTargetPath) {
  zvtest::TempTree t;
  t.text("target.txt", "holds the secret word");
  t.link("to-secret-place", "somewhere/secret/place");
  t.link("to-target", "target.txt");
  ContentBuffer buf;
  EXPECT_TRUE(Matcher("SECRET", false).file(t, "to-secret-place", buf, true));
  EXPECT_FALSE(Matcher("word", false).file(t, "to-target", buf, true));
  EXPECT_EQ(buf.opened, 0u);
}

TEST(SpecContent, StopRequestLeavesTheFile) {
  zvtest::TempTree t;
  t.text("f", std::string(100000, 'z') + "needle");
  std::atomic<bool> stop{true};
  ContentBuffer buf(4096);
  EXPECT_FALSE(Matcher("needle", false).file(t, "f", buf, false, &stop));
}

TEST(SpecContent, FileThatShrankOrIsAFifo) {
  zvtest::TempTree t;
  t.text("short", "needle");
  auto pats = ContentPatterns::Make("needle", false);
  ContentBuffer buf;
  EXPECT_TRUE(pats->MatchFile(AT_FDCWD, t.path("short").c_str(), 1000, false, buf));
  auto other = ContentPatterns::Make("absent", false);
  EXPECT_FALSE(other->MatchFile(AT_FDCWD, t.path("short").c_str(), 1000, false, buf));
  ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(pats->MatchFile(AT_FDCWD, t.path("fifo").c_str(), 100, false, buf)) << "never blocks";
}

// Logs rotated between the listing's statx and the content read: the name
// now leads to another file, whose content must not decide the entry the
// listing read (nor be read to the other file's size).
TEST(SpecContent, AFileRotatedOntoTheListedNameIsNotRead) {
  zvtest::TempTree t;
  t.text("app.log", "plain").text("app.log.new", "a needle");
  struct stat listed;
  ASSERT_EQ(::stat(t.path("app.log").c_str(), &listed), 0);
  ASSERT_EQ(::rename(t.path("app.log").c_str(), t.path("app.log.1").c_str()), 0);
  ASSERT_EQ(::rename(t.path("app.log.new").c_str(), t.path("app.log").c_str()), 0);
  auto pats = ContentPatterns::Make("needle", false);
  ContentBuffer buf;
  EXPECT_FALSE(
      pats->MatchFile(AT_FDCWD, t.path("app.log").c_str(), 8, false, buf, nullptr, listed.st_dev, listed.st_ino));
  struct stat now;
  ASSERT_EQ(::stat(t.path("app.log").c_str(), &now), 0);
  EXPECT_TRUE(pats->MatchFile(AT_FDCWD, t.path("app.log").c_str(), 8, false, buf, nullptr, now.st_dev, now.st_ino));
  EXPECT_TRUE(pats->MatchFile(AT_FDCWD, t.path("app.log").c_str(), 8, false, buf)) << "no identity: read as named";
}

namespace {
struct NobodyArg {
  std::string path;
};
int nobodyReads(void* a) {
  auto* arg = static_cast<NobodyArg*>(a);
  auto pats = ContentPatterns::Make("needle", false);
  ContentBuffer buf;
  bool found = pats->MatchFile(AT_FDCWD, arg->path.c_str(), 6, false, buf);
  return found ? 1 : 0;
}
}  // namespace

TEST(SpecContent, UnreadableFileDoesNotMatch) {
  ZV_SKIP_UNLESS_NOBODY_POSSIBLE();
  zvtest::TempTree t;
  t.text("secret", "needle");
  t.chmod("secret", 0600);
  ::chmod(t.root().c_str(), 0755);
  NobodyArg arg{t.path("secret")};
  EXPECT_EQ(zvtest::RunAsNobody(nobodyReads, &arg), 0);
}

TEST(SpecContent, ThroughTheItemTest) {
  zvtest::TempTree t;
  t.text("dir/a.txt", "Kernel Driver inside");
  int dfd = open(t.path("dir").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dfd, 0);
  MacFS::FSCatalogInfo cat;
  cat.dataLogicalSize = 20;
  ItemView item;
  item.name = "a.txt";
  item.openName = "a.txt";
  item.dirfd = dfd;
  item.cat = &cat;
  EXPECT_TRUE(SearchSpec(kFileContent, 0, std::string("kernel driver")).Matches(item));
  EXPECT_FALSE(SearchSpec(kFileContent, 1, std::string("kernel driver")).Matches(item)) << "verb not 0";
  item.isDirectory = true;
  EXPECT_FALSE(SearchSpec(kFileContent, 0, std::string("kernel driver")).Matches(item));
  close(dfd);
  SearchSpec::Needs n = SearchSpec(kFileContent, 0, std::string("x")).WhatItNeeds();
  EXPECT_TRUE(n.content);
  EXPECT_TRUE(n.statxMask & STATX_SIZE);
}

TEST(SpecContent, ManyThreadsShareOnePreparedCriterion) {
  zvtest::TempTree t;
  t.text("dir/yes.txt", std::string(5000, 'a') + "Kernel Driver" + std::string(5000, 'b'));
  t.text("dir/no.txt", std::string(12000, 'c'));
  int dfd = open(t.path("dir").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dfd, 0);
  SearchSpec spec(kFileContent, 0, std::string("kernel driver"));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      MacFS::FSCatalogInfo yes, no;
      yes.dataLogicalSize = 10013;
      no.dataLogicalSize = 12000;
      for (int k = 0; k < 200; ++k) {
        ItemView a, b;
        a.dirfd = b.dirfd = dfd;
        a.openName = "yes.txt";
        a.cat = &yes;
        b.openName = "no.txt";
        b.cat = &no;
        if (!spec.Matches(a)) ++wrong;  // the calling thread's own buffer
        if (spec.Matches(b)) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  close(dfd);
  EXPECT_EQ(wrong.load(), 0);
}

// A folded text can take more bytes in the file than in the pattern: the
// Ohm sign (3 bytes) folds to omega (2), the Kelvin sign to k, the Angstrom
// sign to a-ring, capital sharp s (3) to sharp s (2). The bytes kept between
// chunks cover the longest such run, so the text is found with the border
// at every offset across it.
TEST(SpecContent, FoldedTextLongerInTheFileAcrossChunkBorders) {
  zvtest::TempTree t;
  const size_t chunk = 4096;
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string inFile;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"ohm", "zq8x" + times("\xE2\x84\xA6", 12), "zq8x" + times("\xCF\x89", 12)},
      {"ohm_long", "zq8x" + times("\xE2\x84\xA6", 40), "zq8x" + times("\xCF\x89", 40)},
      {"kelvin", "zq8x\xC3\xA9" + times("\xE2\x84\xAA", 12), "zq8x\xC3\xA9" + times("k", 12)},
      {"angstrom", "zq8x" + times("\xE2\x84\xAB", 12), "zq8x" + times("\xC3\xA5", 12)},
      {"capital_sharp_s", "zq8x" + times("\xE1\xBA\x9E", 12), "zq8x" + times("\xC3\x9F", 12)},
  };
  for (const Case& c : cases) {
    Matcher m(c.text, false);
    for (size_t before = 1; before < c.inFile.size(); ++before) {
      SCOPED_TRACE(testing::Message() << c.name << " bytes before the border=" << before);
      std::string content(3 * chunk, 'x');
      content.replace(chunk - before, c.inFile.size(), c.inFile);
      t.text("border", content);
      ContentBuffer buf(chunk);
      EXPECT_TRUE(m.file(t, "border", buf));
    }
  }
}

// The scan gives the answer of folding a copy of the region and searching
// it per form, on bytes made of pieces of the text's forms in other cases,
// other byte forms a decoder reads alike, halves of code units and stray
// bytes; with and without a byte-order mark, at both parities; with all
// forms in one database where the library keeps their hits, and with a
// database per form (whose scans a region without a byte a form needs
// passes over).
TEST(SpecContent, ScanAgreesWithFolding) {
  using namespace std::string_literals;
  const std::vector<std::string> texts = {"Report",
                                          "caf\xC3\xA9",
                                          "\xCE\xA3\xCE\xBF\xCF\x86",
                                          "\xC3\x9F"
                                          "a",
                                          "\xCF\x89k",
                                          "\xC3\xA5",
                                          "Ohm of long text \xCF\x89 \xC3\xA5 ok"};
  std::vector<std::string> extra = {"\0"s,          "x",
                                    "\xC3",         "\xA9",
                                    "\xC1\xA1",     "\xE0\x81\xA1",
                                    "\xE2\x84\xAA", "\xE2\x84\xA6",
                                    "\xE1\xBA\x9E", "\xFE\xFF",
                                    "\xFF\xFE",     "\xEF\xBB\xBF",
                                    "\xC9",         "\xE9",
                                    "\xCE\xA3",     "\x2B\x21",
                                    "\x2A\x21"};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  int agreedTrue = 0, agreedFalse = 0;
  for (const std::string& text : texts) {
    const QString q = QString::fromUtf8(text.c_str());
    std::vector<std::string> pieces = extra;
    for (const QString& form : {q, q.toUpper(), q.toLower()}) {
      for (bool cs : {false, true}) {
        const auto made = ContentPatterns::Make(form.toStdString(), cs);
        for (const auto& pat : made->Patterns()) {
          pieces.push_back(pat.bytes);
          pieces.push_back(pat.bytes.substr(0, pat.bytes.size() / 2));
          pieces.push_back(pat.bytes.substr(pat.bytes.size() / 2));
        }
      }
    }
    for (const auto& [cs, trusted] : {std::pair{false, -1}, {true, -1}, {false, 0}, {true, 0}}) {
      const SharedTrust trust(trusted);
      auto pats = ContentPatterns::Make(text, cs);
      ASSERT_TRUE(pats->Scans());
      ContentBuffer buf;
      for (int round = 0; round < 4000; ++round) {
        std::string data;
        const size_t n = 1 + next() % 8;
        for (size_t i = 0; i < n; ++i) data += pieces[next() % pieces.size()];
        const int bom = int(next() % 5) - 1;
        const unsigned phase = next() & 1;
        const bool scan = pats->MatchRegion(data.data(), data.size(), bom, buf, phase);
        const bool folded = pats->MatchRegionByFolding(data.data(), data.size(), bom, buf, phase);
        ASSERT_EQ(scan, folded) << "text " << text << " cs " << cs << " trusted " << trusted << " bom " << bom
                                << " phase " << phase << " data " << testing::PrintToString(data);
        ++(scan ? agreedTrue : agreedFalse);
      }
    }
  }
  EXPECT_GT(agreedTrue, 1000);
  EXPECT_GT(agreedFalse, 1000);
}

namespace {

// A text in the byte form a file would hold it in: 0 UTF-8, 1 UTF-16 LE,
// 2 UTF-16 BE.
std::string encoded(const QString& s, int enc) {
  if (enc == 0) return s.toStdString();
  std::string out;
  for (QChar c : s) {
    const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
    out += enc == 1 ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

}  // namespace

// The text at every offset of a region of filler with every tail of filler
// after it, 0 to 40 units, and each offset at many addresses from a 64-byte
// boundary: the scan finds it. A library that loses hits of a set of
// literals in its one pass (one did with a text from about 60 bytes in and
// 9 to 23 bytes before the region's end, depending on the region's address)
// shows here. Fillers: one character of a text repeated, and word-like text;
// without regard to case the text also in capitals. In a file read in small
// chunks, the text at every offset around a chunk border.
TEST(SpecContent, ScanFindsTheTextAtEveryOffset) {
  const std::vector<std::string> texts = {"zq9ad720cnd",
                                          "Copyright",
                                          "0x7fffffff",
                                          "user@example.com",
                                          "john.doe@mail.example",
                                          "M\xC3\xBCller",
                                          "Gr\xC3\xB6\xC3\x9F"
                                          "enordnung",
                                          "\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91",
                                          "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x82\xBF\xE3\x83\xAF\xE3\x83\xBC"};
  const QString words = QStringLiteral("the value of the system file was in a new table. ");
  const size_t kOffsets = 130, kTails = 40;
  // Regions are placed at offsets from a 64-byte boundary of this arena.
  std::vector<char> arena(4096);
  char* const line = arena.data() + (64 - reinterpret_cast<uintptr_t>(arena.data()) % 64);
  int checked = 0;
  std::map<std::string, int> lost;  // by text, case and encoding
  std::string firstLost;
  for (const std::string& text : texts) {
    const QString q = QString::fromUtf8(text.c_str());
    // In capitals character by character (simple case mapping, which folding undoes).
    QString upper = q;
    for (QChar& c : upper) c = c.toUpper();
    for (bool cs : {false, true}) {
      const auto pats = ContentPatterns::Make(text, cs);
      ASSERT_TRUE(pats->Scans());
      ContentBuffer buf;
      for (int enc = 0; enc < 3; ++enc) {
        for (const QString& inFile : cs ? QStringList{q} : QStringList{q, upper}) {
          const std::string form = encoded(inFile, enc);
          const size_t unit = enc == 0 ? 1 : 2;  // of the fillers, which are ASCII
          for (int fill = 0; fill < 2; ++fill) {
            QString fillerText;
            while (size_t(fillerText.size()) < kOffsets + kTails) fillerText += fill == 0 ? QString(QChar('c')) : words;
            const std::string filler = encoded(fillerText, enc);
            for (size_t at = 0; at <= kOffsets; ++at) {
              for (size_t tail = 0; tail <= kTails; ++tail) {
                // The tails of one offset at as many addresses (13 is prime to 64).
                char* const region = line + (at + 13 * tail) % 64;
                const size_t before = at * unit, after = tail * unit, len = before + form.size() + after;
                std::memcpy(region, filler.data(), before);
                std::memcpy(region + before, form.data(), form.size());
                std::memcpy(region + before + form.size(), filler.data() + before, after);
                ++checked;
                if (!pats->MatchRegion(region, len, -1, buf)) {
                  const std::string key = text + (cs ? " cs" : " ci") + " enc " + std::to_string(enc);
                  ++lost[key];
                  if (firstLost.empty())
                    firstLost = key + " filler " + std::to_string(fill) + " at " + std::to_string(at) + " tail " +
                                std::to_string(tail) + ": " + testing::PrintToString(std::string(region, len));
                }
              }
            }
          }
        }
      }
    }
  }
  int total = 0;
  std::string summary;
  for (const auto& [key, n] : lost) {
    total += n;
    summary += key + ": " + std::to_string(n) + "\n";
  }
  EXPECT_EQ(total, 0) << "of " << checked << " regions\n" << summary << "first: " << firstLost;

  // Across a chunk border, in files read in chunks of 256 bytes.
  zvtest::TempTree t;
  const size_t chunk = 256;
  for (const std::string& text : texts) {
    const QString q = QString::fromUtf8(text.c_str());
    for (bool cs : {false, true}) {
      Matcher m(text, cs);
      for (int enc = 0; enc < 3; ++enc) {
        const std::string form = encoded(q, enc);
        std::string filler;
        while (filler.size() < 3 * chunk) filler += encoded(words, enc);
        filler.resize(3 * chunk);
        for (size_t before = 1; before < form.size() + 4; ++before) {
          std::string content = filler;
          const size_t at = (chunk - before) & ~size_t(enc == 0 ? 0 : 1);
          content.replace(at, form.size(), form);
          t.text("border", content);
          ContentBuffer buf(chunk);
          EXPECT_TRUE(m.file(t, "border", buf)) << text << (cs ? " cs" : " ci") << " enc " << enc << " at " << at;
        }
      }
    }
  }
}

namespace {

// A library that loses hits: of a database of several forms, every hit
// more than 60 bytes into a region; of any database, every hit.
bool dropFromSixtyInASet(size_t forms, unsigned long long to, size_t) { return forms > 1 && to > 60; }
bool dropAll(size_t, unsigned long long, size_t) { return true; }

struct DropHits {
  explicit DropHits(ContentPatterns::DropHitHook hook) { ContentPatterns::SetDropHitHookForTesting(hook); }
  ~DropHits() { ContentPatterns::SetDropHitHookForTesting(nullptr); }
};

}  // namespace

// Only a library measured to keep every hit of a database of several forms
// gets one: any other gets a database per form. The databases are checked
// when the patterns are made as well: one that loses hits of its forms is
// not used. The search finds every file in each way (one scan, one scan per
// form, or folding where no database finds its forms).
TEST(SpecContent, AScanThatLosesHitsIsNotTrusted) {
  zvtest::TempTree t;
  const std::string text = "M\xC3\xBCller";
  std::string content(200, 'c');
  content += text + "cc";
  t.text("late", content);
  t.text("early", text + std::string(200, 'c'));
  t.text("none", std::string(300, 'c'));
  t.text("utf16", std::string(200, 'c') + encoded(QString::fromUtf8(text.c_str()), 1) + "cc");
  // A byte-order mark limits the search to the forms of its encoding.
  t.text("bom_utf16", "\xFF\xFE" + encoded(QString::fromUtf8(("cc" + text).c_str()), 1));
  t.text("bom_utf8_text_utf16", "\xEF\xBB\xBF" + encoded(QString::fromUtf8(("cc" + text).c_str()), 1));
  using Mode = ContentPatterns::Mode;
  struct Case {
    ContentPatterns::DropHitHook hook;
    int trusted;  // the library measured to keep the hits of a set (-1: as it is)
    Mode mode;
  };
  // As the library is: one scan where it is one measured so (and finds every
  // form of the set), else one per form.
  const Mode own = ContentPatterns::SharedDatabasesKeepEveryHit() ? Mode::OneScan : Mode::ScanPerForm;
  for (const Case& c : {Case{nullptr, -1, own}, Case{nullptr, 0, Mode::ScanPerForm},
                        Case{&dropFromSixtyInASet, 1, Mode::ScanPerForm}, Case{&dropAll, 1, Mode::Folding}}) {
    DropHits drop(c.hook);
    SharedTrust trust(c.trusted);
    for (bool cs : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " trusted " << c.trusted << " cs " << cs);
      Matcher m(text, cs);
      EXPECT_EQ(m.pats->ScanMode(), c.mode);
      ContentBuffer buf;
      EXPECT_TRUE(m.file(t, "late", buf));
      EXPECT_TRUE(m.file(t, "early", buf));
      EXPECT_TRUE(m.file(t, "utf16", buf));
      EXPECT_FALSE(m.file(t, "none", buf));
      EXPECT_TRUE(m.file(t, "bom_utf16", buf));
      EXPECT_FALSE(m.file(t, "bom_utf8_text_utf16", buf));
    }
  }
}

// The scan library loads whole vectors, and reads a few bytes past the end
// of some regions (two past one of 62 or 63 bytes on a processor with
// AVX-512 VBMI): a region that ends where readable memory ends is searched
// without a fault, whatever the text (texts of bytes that are no UTF-8
// among them) and wherever in the region it lies.
TEST(SpecContent, AScanReadsNothingPastItsRegion) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void* const map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  struct Unmap {
    size_t len;
    void operator()(void* at) const { munmap(at, len); }
  };
  const std::unique_ptr<void, Unmap> unmap(map, Unmap{2 * page});
  char* const end = static_cast<char*>(map) + page;  // no access from here on
  ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
  using namespace std::string_literals;
  const std::vector<std::string> texts = {
      "Copyright", "M\xC3\xBCller",
      "\xFF\xFF\xFF\xB9\xB9\xB9\xB9\xB9\xB9\xB9\xB9\xA9\xB9\xB9\xB9\xC3\xB9\x30\xB9\xB6\x53\xB9\xB9\xB9",
      "\0\0\0\0\0\0\0\0\x16\x16\xD5\xD5\xD5\xD5\xD5\xD5\xD5\xD5\x97\x97\x97\x97\x97\x07\x35\x3B\xC7\xB6\xDD\x9B\xDD\x9B\xFF\0\xFE"s};
  for (const std::string& text : texts) {
    for (bool cs : {false, true}) {
      const auto pats = ContentPatterns::Make(text, cs);
      ContentBuffer buf;
      for (const ContentPatterns::Pattern& pat : pats->Patterns()) {
        for (size_t before : {0, 8, 15, 16, 31, 47, 60}) {
          for (size_t after = 0; after <= 40; ++after) {
            const std::string data = std::string(before, 'x') + pat.bytes + std::string(after, 'x');
            char* const region = end - data.size();
            std::memcpy(region, data.data(), data.size());
            SCOPED_TRACE(testing::Message() << testing::PrintToString(text) << " cs " << cs << " form " << int(pat.enc)
                                            << " before " << before << " after " << after);
            ASSERT_EQ(pats->MatchRegion(region, data.size(), -1, buf),
                      pats->MatchRegionByFolding(region, data.size(), -1, buf));
          }
        }
      }
    }
  }
}

// A character that normalisation replaces is found as the file holds it
// when the text holds it too (a text pasted from the file), in either case
// mode and in UTF-16; an ASCII text does not match it (as grep).
TEST(SpecContent, ATextAsTypedFindsTheFileItWasCopiedFrom) {
  zvtest::TempTree t;
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"kelvin",
       "\xE2\x84\xAA"
       "elvin"},
      {"ohm", "1 k\xE2\x84\xA6 load"},
      {"eta_oxia", "\xE1\xBD\xB5ra"},
      {"cjk_compatibility", "\xEF\xA4\x80\xE4\xB8\x80"},
  };
  for (const Case& c : cases) {
    const QString q = QString::fromUtf8(c.text.c_str());
    for (int enc = 0; enc < 3; ++enc) {
      t.text("file", encoded(QStringLiteral("before ") + q + QStringLiteral(" after"), enc));
      for (bool cs : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << " enc " << enc << " cs " << cs);
        ContentBuffer buf;
        EXPECT_TRUE(Matcher(c.text, cs).file(t, "file", buf));
      }
    }
  }
  t.text("kelvin",
         "\xE2\x84\xAA"
         "elvin");
  ContentBuffer buf;
  EXPECT_FALSE(Matcher("Kelvin", true).file(t, "kelvin", buf));
  EXPECT_FALSE(Matcher("Kelvin", false).file(t, "kelvin", buf));

  // Through a criterion, whose object is kept normalised.
  const std::string typed =
      "\xE2\x84\xAA"
      "elvin";
  int dfd = open(t.path("").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dfd, 0);
  MacFS::FSCatalogInfo cat;
  cat.dataLogicalSize = typed.size();
  ItemView item;
  item.name = "kelvin";
  item.openName = "kelvin";
  item.dirfd = dfd;
  item.cat = &cat;
  const SearchSpec spec(kFileContent, 0, typed);
  EXPECT_EQ(spec.ObjText(), "Kelvin");
  EXPECT_TRUE(spec.Matches(item));
  EXPECT_FALSE(SearchSpec(kFileContent, 0, std::string("Kelvin")).Matches(item));
  close(dfd);
}

// A text of bytes that are no UTF-8 (a document may hold one) has no form
// of its own as typed: it is prepared and searched in its normal forms
// alone, in either case mode, without fault.
TEST(SpecContent, ATextOfNoUtf8IsSearchedInItsNormalForms) {
  zvtest::TempTree t;
  const std::string text = "kernel driv\xF5r";
  t.text("raw", "a kernel driv\xF5r here");
  t.text("none", "nothing of it here at all");
  for (bool cs : {false, true}) {
    SCOPED_TRACE(testing::Message() << "cs " << cs);
    const Matcher m(text, cs);
    ASSERT_TRUE(m.pats);
    for (const ContentPatterns::Pattern& p : m.pats->Patterns())
      EXPECT_TRUE(QByteArrayView(p.bytes.data(), qsizetype(p.bytes.size())).isValidUtf8() ||
                  p.enc != ContentPatterns::Enc::UTF8)
          << "a form of bytes that are no UTF-8";
    ContentBuffer buf;
    m.file(t, "raw", buf);
    EXPECT_FALSE(m.file(t, "none", buf));
  }
}

// A long text whose start repeats all over the file (a run of one letter):
// found where it is, not where it is not, across chunk borders, in both
// case modes and in UTF-16.
TEST(SpecContent, ALongTextWhoseStartRepeats) {
  zvtest::TempTree t;
  const size_t chunk = 64 * 1024;
  const std::string text = std::string(999, 'a') + "b";
  for (int enc = 0; enc < 3; ++enc) {
    const std::string filler = encoded(QString(300000, QChar('a')), enc);
    const std::string form = encoded(QString::fromStdString(text), enc);
    t.text("without", filler);
    for (size_t at : {size_t(0), chunk - 500, 2 * chunk + 1, filler.size() - form.size()}) {
      std::string content = filler;
      content.replace(at & ~size_t(enc ? 1 : 0), form.size(), form);
      t.text("with", content);
      for (bool cs : {false, true}) {
        SCOPED_TRACE(testing::Message() << "enc " << enc << " at " << at << " cs " << cs);
        Matcher m(text, cs);
        ContentBuffer buf(chunk);
        EXPECT_TRUE(m.file(t, "with", buf));
        EXPECT_FALSE(m.file(t, "without", buf));
        Matcher upper(std::string(999, 'A') + "B", cs);
        EXPECT_EQ(upper.file(t, "with", buf), !cs);
      }
    }
  }
}
