// What joins the user's copy and the copy it starts as root: the "-import:"
// argument and the lines on standard input, and the keychain layer whose
// default store keeps nothing (so no credentials ever take part).
#include <gtest/gtest.h>

#include <unistd.h>

#include "search/ImportArgument.h"
#include "search/KeychainServices.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ImportArgumentTest, LinesJoinWithOneSeparatorAndSplitBack) {
  // Some literals below are broken after \x01 because a hex escape swallows every hex digit that
  // follows: "0" and "b" would otherwise become part of the escape.
  struct Case {
    Lines lines;
    std::string joined;
  } cases[] = {
      {{}, ""},
      {{"/home/me"}, "/home/me"},
      {{"/home/me", "-", "0\t9\treport", "-"},
       "/home/me\x01-\x01"
       "0\t9\treport\x01-"},
      {{"a", "", "b"},
       "a\x01\x01"
       "b"},
  };
  // Each case is checked in both directions, empty lines included: {"a", "", "b"} has two
  // separators in a row and still splits into three lines. Build of no lines gives a bare
  // "-import:".
  for (const Case& c : cases) {
    EXPECT_EQ(ImportArgument::Join(c.lines), c.joined);
    EXPECT_EQ(ImportArgument::Split(c.joined), c.lines);
    EXPECT_EQ(ImportArgument::Build(c.lines), "-import:" + c.joined);
  }
  // A line that holds 0x01 arrives as two.
  EXPECT_EQ(ImportArgument::Split(ImportArgument::Join({"x\x01y"})), (Lines{"x", "y"}));
}

// The path goes in as it is, spaces included, after "SavedPath ". An empty path adds no line.
TEST(ImportArgumentTest, SavedPathIsTheLastLineOnlyWhenThereIsAFile) {
  const Lines lines{"/srv", "-", "0\t9\tx", "-"};
  EXPECT_EQ(ImportArgument::WithSavedPath(lines, ""), lines);
  Lines with = lines;
  with.push_back("SavedPath /home/me/My Searches/x.zvn");
  EXPECT_EQ(ImportArgument::WithSavedPath(lines, "/home/me/My Searches/x.zvn"), with);
}

// The prefix is recognised in any mix of capitals but needs exactly one dash and the colon.
TEST(ImportArgumentTest, TheRootCopyTakesTheFirstArgumentThatCarriesLines) {
  EXPECT_TRUE(ImportArgument::IsImport("-IMPORT:a"));
  EXPECT_TRUE(ImportArgument::IsImport("-Import:"));
  EXPECT_FALSE(ImportArgument::IsImport("-import"));
  EXPECT_FALSE(ImportArgument::IsImport("--import:a"));

  const Lines none;
  EXPECT_EQ(ImportArgument::LinesFromArgs({"/usr/bin/zelvane"}, none), Lines{});
  EXPECT_EQ(ImportArgument::LinesFromArgs({"/usr/bin/zelvane", "-import:",
                                           "-IMPORT:a\x01"
                                           "b"},
                                          none),
            (Lines{"a", "b"}))
      << "an empty one is passed over; capitals are recognised";
  // Lines of later arguments are not appended: the first argument that has some decides.
  EXPECT_EQ(ImportArgument::LinesFromArgs({"z", "-import:one", "-import:two"}, none), Lines{"one"});
  // A bare "-import:" stands for the lines read from standard input.
  const Lines piped{"/srv", "-", "0\t9\tx", "-", "SavedPath /srv/x.zvn"};
  EXPECT_TRUE(ImportArgument::WantsStandardInput({"z", "-import:"}));
  EXPECT_FALSE(ImportArgument::WantsStandardInput({"z", "-import:a"}));
  EXPECT_EQ(ImportArgument::LinesFromArgs({"z", "-import:"}, piped), piped);
  EXPECT_EQ(ImportArgument::LinesFromArgs({"z", "-import:", "-import:"}, {}), Lines{});
}

TEST(ImportArgumentTest, StandardInputIsReadToItsEndAndBounded) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string joined = ImportArgument::Join({"/srv", "-", "0\t9\tcaf\xC3\xA9", "-"});
  // The few bytes fit in the pipe's buffer, so writing before anyone reads does not block. The
  // write end must then be closed, or a reader waiting for the end of input would hang.
  ASSERT_EQ(::write(fds[1], joined.data(), joined.size()), ssize_t(joined.size()));
  ::close(fds[1]);
  Lines lines;
  EXPECT_TRUE(ImportArgument::ReadLines(fds[0], lines));
  EXPECT_EQ(lines, (Lines{"/srv", "-", "0\t9\tcaf\xC3\xA9", "-"}));
  ::close(fds[0]);

  // More than the limit is refused as a whole, never cut into a search.
  FILE* big = std::tmpfile();
  ASSERT_NE(big, nullptr);
  const std::string chunk(1 << 16, 'a');
  // The "<=" makes the file larger than the limit even when the limit is a multiple of the chunk:
  // a limit of 65536 would give two chunks, 131072 bytes.
  for (size_t n = 0; n <= ImportArgument::kMaxInput; n += chunk.size()) std::fwrite(chunk.data(), 1, chunk.size(), big);
  // ReadLines takes the descriptor, not the FILE, so bytes still in the stdio buffer have to be
  // written out and the offset put back to the start first.
  std::fflush(big);
  std::rewind(big);
  EXPECT_FALSE(ImportArgument::ReadLines(fileno(big), lines));
  // The vector still held the four lines from the pipe, so this also shows that a refused read
  // clears its output.
  EXPECT_TRUE(lines.empty());
  std::fclose(big);
}

// A store with items, in place of the empty default.
class FakeStore : public KeychainServices::Store {
 public:
  int32_t openStatus = 0;
  int32_t findStatus = 0;
  KeychainServices::ItemRecord item;
  // A set findStatus wins over the lookup by service name, and the account is ignored.
  int32_t FindGenericPassword(const std::string& service, const std::string&,
                              KeychainServices::ItemRecord& out) const override {
    if (findStatus) return findStatus;
    if (service != "Zelvane") return KeychainServices::kErrSecItemNotFound;
    out = item;
    return 0;
  }
  int32_t Open() const override { return openStatus; }
};

TEST(KeychainTest, TheDefaultStoreKeepsNothing) {
  KeychainServices::Keychain keychain;
  EXPECT_EQ(keychain.FindGenericPasswordItem("Zelvane", ""), nullptr);
  EXPECT_EQ(keychain.FindGenericPasswordItem("Zelvane", "root"), nullptr);
}

TEST(KeychainTest, ItemsAnswerRawBytesAndTheLastOfATagWins) {
  auto store = std::make_shared<FakeStore>();
  const uint32_t acct = KeychainServices::kAccountTag;
  // The account tag is there twice on purpose: Attribute must answer "admin", the later entry, and
  // not "first".
  store->item.attributes = {{acct, "first"}, {KeychainServices::FourCC("svce"), "Zelvane"}, {acct, "admin"}};
  // The explicit length keeps the NUL and the "w" after it; built from the literal alone, the
  // string would end after two bytes.
  store->item.data = std::string("p\xFF\0w", 4);
  // The test keeps its own pointer to the store, so the statuses it changes further down reach the
  // keychain already opened on it.
  KeychainServices::SetDefaultStoreForTesting(store);
  {
    KeychainServices::Keychain keychain;
    auto item = keychain.FindGenericPasswordItem("Zelvane", "");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Attribute(acct), "admin");
    EXPECT_EQ(item->Data(), std::string("p\xFF\0w", 4)) << "byte for byte";
    EXPECT_EQ(item->Attribute(KeychainServices::FourCC("labl")), "");
    // Not found is an ordinary answer and comes back as a null item, while the other failure
    // status set below is thrown as an Error that carries its number.
    EXPECT_EQ(keychain.FindGenericPasswordItem("Other", ""), nullptr);

    store->findStatus = -25293;
    try {
      (void)keychain.FindGenericPasswordItem("Zelvane", "");
      ADD_FAILURE() << "a failure of the store is raised";
    } catch (const KeychainServices::Error& e) {
      EXPECT_EQ(e.ErrorNumber(), -25293);
      EXPECT_FALSE(e.Message().empty());
    }
  }
  store->openStatus = KeychainServices::kErrSecNoDefaultKeychain;
  // The status of Open is checked in the constructor, so a keychain that cannot be opened never
  // comes to exist.
  EXPECT_THROW(KeychainServices::Keychain(), KeychainServices::Error);
  // Null brings back the default store. Without this the fake one, still failing to open, would
  // stay in place for tests that run later in the same process.
  KeychainServices::SetDefaultStoreForTesting(nullptr);
  EXPECT_NO_THROW(KeychainServices::Keychain());
}

}  // namespace
