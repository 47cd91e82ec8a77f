#include <gtest/gtest.h>

#include <QDir>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/SmartPreferences.h"
#include "zvtest/HeldLock.h"
#include "zvgui/peers/SmartPreferencesPeer.h"
#include "zvtest/TempTree.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

SmartPreferences::FilePath at(const zvtest::TempTree& t, const std::string& rel = "prefs.plist") {
  return SmartPreferences::FilePath{t.path(rel)};
}

TEST(SmartPreferences, EveryValueKindRoundTripsThroughTheFile) {
  zvtest::TempTree t;
  const std::vector<std::pair<std::string, PlistValue>> values = {
      {"bool", PlistValue(true)},
      {"int", PlistValue(1234567)},
      {"negative", PlistValue(-42)},
      {"int64 min", PlistValue(std::numeric_limits<int64_t>::min())},
      {"real", PlistValue(-2.5)},
      {"string", PlistValue("caf\xC3\xA9")},
      {"data", PlistValue::FromBytes(std::string("\0\x7F\x80", 3))},
      {"array", PlistValue(PlistValue::Array{PlistValue(1), PlistValue("two")})},
      {"dict", PlistValue(PlistValue::Dict{{"k", PlistValue(false)}})},
  };
  const PlistValue oldDate(PlistValue::Date{-1000000000.5});  // 1969
  {
    SmartPreferences store(at(t));
    for (const auto& [k, v] : values) store.SetValue(k, v);
    store.SetCFValue("old date", oldDate);  // dates go in as raw values only
    store.SetColor("color", Color(0x123456));
    ASSERT_TRUE(store.Sync(false));
  }
  EXPECT_EQ(readAll(t.path("prefs.plist")).substr(0, 8), "bplist00");
  SmartPreferences again(at(t));
  for (const auto& [k, v] : values) {
    SCOPED_TRACE(k);
    EXPECT_EQ(again.Value(k), v) << again.Value(k).DebugString();
  }
  EXPECT_EQ(again.CFValue("old date"), oldDate) << again.CFValue("old date").DebugString();
  EXPECT_EQ(again.GetColor("color", Color()), Color(0x123456));
  EXPECT_EQ(again.GetInt("negative", 0), -42);
  EXPECT_FALSE(again.Dirty());
}

TEST(SmartPreferences, ReadsFollowTheirDefaults) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  EXPECT_TRUE(s.Value("missing").IsNull());
  EXPECT_EQ(s.Value("missing", PlistValue("d")), PlistValue("d"));
  EXPECT_EQ(s.GetInt("missing", 9), 9);
  s.SetValue("one", PlistValue(1));
  s.SetValue("yes", PlistValue(true));
  EXPECT_EQ(s.Value("one", PlistValue(false)), PlistValue(true));  // a Boolean default converts
  EXPECT_EQ(s.Value("yes", PlistValue(0)), PlistValue(true));
  EXPECT_TRUE(s.GetBool("one", false));
  EXPECT_EQ(s.GetInt("yes", 0), 1);
  EXPECT_EQ(s.GetString("one", ""), "1");
}

TEST(SmartPreferences, OnlyAThreeEntryRgbDictionaryIsAColour) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  const Color def(0xABCDEF);
  s.SetColor("c", Color::FromRGB(1, 2, 3));
  EXPECT_EQ(s.GetColor("c", def), Color::FromRGB(1, 2, 3));
  EXPECT_EQ(s.Value("c")["g"], PlistValue(2));
  s.SetValue("four", PlistValue(PlistValue::Dict{
                         {"r", PlistValue(1)}, {"g", PlistValue(2)}, {"b", PlistValue(3)}, {"a", PlistValue(4)}}));
  s.SetValue("x", PlistValue(PlistValue::Dict{{"r", PlistValue(1)}, {"g", PlistValue(2)}, {"x", PlistValue(3)}}));
  EXPECT_EQ(s.GetColor("four", def), def);
  EXPECT_EQ(s.GetColor("x", def), def);
  EXPECT_TRUE(s.Value("four").DictPtr());
}

TEST(SmartPreferences, WritingAnEqualValueLeavesTheStoreClean) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  s.SetValue("n", PlistValue(5));
  ASSERT_TRUE(s.Sync(false));
  EXPECT_FALSE(s.Dirty());
  s.SetValue("n", PlistValue(5.0));  // equal by value
  s.SetValue("n", PlistValue(uint64_t(5)));
  EXPECT_FALSE(s.Dirty());
  std::filesystem::remove(t.path("prefs.plist"));
  EXPECT_TRUE(s.Sync(false));  // nothing to do: the file is not written again
  EXPECT_FALSE(std::filesystem::exists(t.path("prefs.plist")));
  s.SetValue("n", PlistValue(6));
  EXPECT_TRUE(s.Dirty());
}

TEST(SmartPreferences, RefusedWritesChangeNothing) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  s.SetValue("k", PlistValue("old"));
  ASSERT_TRUE(s.Sync(false));
  EXPECT_THROW(s.SetValue("k", PlistValue()), std::invalid_argument);
  EXPECT_THROW(s.SetValue("k", PlistValue(PlistValue::Date{1})), std::invalid_argument);
  EXPECT_EQ(s.Value("k"), PlistValue("old"));
  EXPECT_FALSE(s.Dirty());
}

TEST(SmartPreferences, RemovalAlwaysDirtiesRawWritesDoNot) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  s.Remove("never there");
  EXPECT_TRUE(s.Dirty());
  ASSERT_TRUE(s.Sync(false));
  EXPECT_TRUE(std::filesystem::exists(t.path("prefs.plist")));
  s.SetCFValue("raw", PlistValue(1));
  EXPECT_FALSE(s.Dirty());
  EXPECT_TRUE(s.HasKey("raw"));
  ASSERT_TRUE(s.Sync(true));  // a forced sync carries it
  EXPECT_TRUE(SmartPreferences(at(t)).HasKey("raw"));
}

TEST(SmartPreferences, MissingFileStartsEmptyAndClean) {
  zvtest::TempTree t;
  SmartPreferences s(at(t, "sub/dir/p.plist"));
  EXPECT_TRUE(s.Keys().empty());
  EXPECT_FALSE(s.Dirty());
  s.SetValue("a", PlistValue(1));
  ASSERT_TRUE(s.Sync(false));  // folders are made
  EXPECT_EQ(readAll(t.path("sub/dir/p.plist")).substr(0, 8), "bplist00");
}

TEST(SmartPreferences, ReadsAnXmlFile) {
  zvtest::TempTree t;
  t.text("prefs.plist", Plist::ToXml(PlistValue(PlistValue::Dict{{"x", PlistValue(-7)}, {"s", PlistValue("v")}})));
  SmartPreferences s(at(t));
  EXPECT_EQ(s.GetInt("x", 0), -7);
  EXPECT_EQ(s.GetString("s", ""), "v");
}

TEST(SmartPreferences, TwoStoresOnOneFileMergeTheirChanges) {
  zvtest::TempTree t;
  {
    SmartPreferences seed(at(t));
    seed.SetValue("shared", PlistValue(1));
    seed.SetValue("dropme", PlistValue(1));
    ASSERT_TRUE(seed.Sync(false));
  }
  SmartPreferences a(at(t));
  SmartPreferences b(at(t));
  a.SetValue("fromA", PlistValue("a"));
  b.SetValue("fromB", PlistValue("b"));
  b.Remove("dropme");
  ASSERT_TRUE(a.Sync(false));
  ASSERT_TRUE(b.Sync(false));
  EXPECT_EQ(b.GetString("fromA", ""), "a");  // b adopted a's change at its save
  SmartPreferences reader(at(t));
  EXPECT_EQ(reader.Keys(), (std::vector<std::string>{"fromA", "fromB", "shared"}));
  // A forced sync of a clean store takes what others wrote.
  EXPECT_FALSE(a.HasKey("fromB"));
  ASSERT_TRUE(a.Sync(true));
  EXPECT_EQ(a.GetString("fromB", ""), "b");
  EXPECT_FALSE(a.HasKey("dropme"));
}

TEST(SmartPreferences, ConcurrentWritersOnTwoStoresLoseNothing) {
  zvtest::TempTree t;
  SmartPreferences a(at(t));
  SmartPreferences b(at(t));
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      SmartPreferences& s = (w % 2) ? a : b;
      for (int i = 0; i < 25; ++i) {
        s.SetValue("k" + std::to_string(w) + "_" + std::to_string(i), PlistValue(i));
        if (i % 5 == 0) s.Sync(false);
      }
      s.Sync(false);
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(a.Sync(false));
  ASSERT_TRUE(b.Sync(false));
  EXPECT_EQ(SmartPreferences(at(t)).Keys().size(), 100u);
}

TEST(SmartPreferences, AnUnreadableFileIsMovedAsideNotOverwritten) {
  zvtest::TempTree t;
  t.text("prefs.plist", "this is not a property list");
  SmartPreferences s(at(t));
  EXPECT_TRUE(s.Keys().empty());
  s.SetValue("fresh", PlistValue(true));
  ASSERT_TRUE(s.Sync(false));
  EXPECT_TRUE(SmartPreferences(at(t)).GetBool("fresh", false));
  int asideCount = 0;
  for (const auto& e : std::filesystem::directory_iterator(t.root())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("prefs.plist.unreadable-", 0) == 0) {
      ++asideCount;
      EXPECT_EQ(readAll(e.path().string()), "this is not a property list");
    }
  }
  EXPECT_EQ(asideCount, 1);
}

// A valid binary list whose key holds U+0000: the property-list library
// aborts the process when it hands such a key out.
const std::string kKeyWithNul(
    "bplist00\xd1\x01\x02\x63\x00\x61\x00\x00\x00\xe9\x51\x78\x08\x0b\x12\x00\x00\x00\x00\x00\x00\x01\x01"
    "\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x14",
    55);

int countAside(const zvtest::TempTree& t) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(t.root()))
    if (e.path().filename().string().rfind("prefs.plist.unreadable-", 0) == 0) ++n;
  return n;
}

TEST(SmartPreferences, AFileThatWouldAbortTheReaderIsMovedAside) {
  zvtest::TempTree t;
  t.text("prefs.plist", kKeyWithNul);
  SmartPreferences s(at(t));
  EXPECT_TRUE(s.Keys().empty());
  s.SetValue("fresh", PlistValue(1));
  ASSERT_TRUE(s.Sync(false));
  EXPECT_EQ(SmartPreferences(at(t)).GetInt("fresh", 0), 1);
  EXPECT_EQ(countAside(t), 1);
}

// A file over the limit is refused by its size: the store starts with the
// defaults, and the first save sets the file aside once, as a damaged one.
// (It would parse: an XML list followed by blanks up to the limit.)
TEST(SmartPreferences, AnOversizeFileIsNotReadAndIsMovedAsideOnce) {
  zvtest::TempTree t;
  std::string bytes =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>old</key><true/></dict></plist>\n";
  bytes.resize(SmartPreferences::kMaxFileSize + 1, ' ');
  t.text("prefs.plist", bytes);
  SmartPreferences s(at(t));
  EXPECT_FALSE(s.GetBool("old", false)) << "the defaults";
  s.SetValue("fresh", PlistValue(1));
  ASSERT_TRUE(s.Sync(false));
  EXPECT_EQ(countAside(t), 1);
  EXPECT_LT(std::filesystem::file_size(t.path("prefs.plist")), 4096u);
  s.SetValue("fresh", PlistValue(2));
  ASSERT_TRUE(s.Sync(false));
  EXPECT_EQ(countAside(t), 1) << "set aside once";
  EXPECT_EQ(SmartPreferences(at(t)).GetInt("fresh", 0), 2);

  // A sparse file of 2 GB: refused by its size, none of it read.
  zvtest::TempTree huge;
  huge.text("prefs.plist", "");
  ASSERT_EQ(::truncate(huge.path("prefs.plist").c_str(), off_t(2) << 30), 0);
  SmartPreferences h(at(huge));
  EXPECT_TRUE(h.Keys().empty());
  h.SetValue("fresh", PlistValue(3));
  ASSERT_TRUE(h.Sync(false));
  EXPECT_EQ(countAside(huge), 1);
  EXPECT_EQ(SmartPreferences(at(huge)).GetInt("fresh", 0), 3);
}

TEST(SmartPreferences, DamagedFilesMovedAsideInOneMomentAreAllKept) {
  zvtest::TempTree t;
  constexpr int kFiles = 40;  // several of them land in the same millisecond
  for (int i = 0; i < kFiles; ++i) {
    t.text("prefs.plist", "damaged " + std::to_string(i));
    SmartPreferences s(at(t));
    s.SetValue("i", PlistValue(i));
    ASSERT_TRUE(s.Sync(false));
  }
  EXPECT_EQ(countAside(t), kFiles);
}

TEST(SmartPreferences, TextsThatCannotBeReadBackAreRefused) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  s.SetValue("k", PlistValue("kept"));
  ASSERT_TRUE(s.Sync(false));
  EXPECT_THROW(s.SetValue("k", PlistValue("\xff")), std::invalid_argument);
  EXPECT_THROW(s.SetValue("\xff", PlistValue(1)), std::invalid_argument);
  EXPECT_THROW(s.SetCFValue("k", PlistValue(PlistValue::Array{PlistValue(std::string("a\0", 2))})),
               std::invalid_argument);
  EXPECT_FALSE(s.Dirty());
  s.SetValue("other", PlistValue(2));
  ASSERT_TRUE(s.Sync(false));
  SmartPreferences again(at(t));
  EXPECT_EQ(again.GetString("k", ""), "kept");
  EXPECT_EQ(again.GetInt("other", 0), 2);
  EXPECT_EQ(countAside(t), 0);
}

TEST(SmartPreferences, AFailedSaveKeepsTheChangesAndIsRetried) {
  zvtest::TempTree t;
  t.text("blocker", "a file where the folder should be");
  SmartPreferences s(at(t, "blocker/prefs.plist"));
  s.SetValue("keep", PlistValue(7));
  EXPECT_FALSE(s.Sync(false));
  EXPECT_TRUE(s.Dirty());
  EXPECT_EQ(s.GetInt("keep", 0), 7);
  std::filesystem::remove(t.path("blocker"));
  t.dir("blocker");
  EXPECT_TRUE(s.Sync(false));
  EXPECT_FALSE(s.Dirty());
  EXPECT_EQ(SmartPreferences(at(t, "blocker/prefs.plist")).GetInt("keep", 0), 7);
}

TEST(SmartPreferences, NoTemporaryFilesAreLeftBehind) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  for (int i = 0; i < 3; ++i) {
    s.SetValue("i", PlistValue(i));
    ASSERT_TRUE(s.Sync(false));
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(t.root())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"prefs.plist", "prefs.plist.lock"}));
}

TEST(SmartPreferences, RemoveAllLeavesAnEmptyCleanStore) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  s.SetValue("a", PlistValue(1));
  s.SetValue("b", PlistValue(2));
  s.RemoveAll();
  EXPECT_TRUE(s.Keys().empty());
  EXPECT_FALSE(s.Dirty());
  EXPECT_TRUE(SmartPreferences(at(t)).Keys().empty());
}

TEST(SmartPreferences, DomainModeUsesTheConfigFolder) {
  SmartPreferences s(std::string("org.zelvane.Test"));
  EXPECT_EQ(s.AppBundleID(), "org.zelvane.Test");
  EXPECT_EQ(s.Path(), std::string(getenv("XDG_CONFIG_HOME")) + "/org.zelvane.Test.plist");
  s.SetValue("x", PlistValue(1));
  EXPECT_TRUE(s.Sync(false));
}

// ---- Saves on the writer thread

// Holds every save inside its file work (lock held, file not yet written)
// until the test opens the gate; a save then succeeds or fails as told.
class WriteGate {
 public:
  explicit WriteGate(bool succeed = true) : mSucceed(succeed) {}
  std::function<bool()> Hook() {
    return [this] {
      std::unique_lock l(mMutex);
      ++mEntered;
      mCv.notify_all();
      mCv.wait(l, [this] { return mOpen; });
      return mSucceed;
    };
  }
  void WaitEntered(int n = 1) {
    std::unique_lock l(mMutex);
    mCv.wait(l, [&] { return mEntered >= n; });
  }
  void Open() {
    std::lock_guard l(mMutex);
    mOpen = true;
    mCv.notify_all();
  }
  int Entered() {
    std::lock_guard l(mMutex);
    return mEntered;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCv;
  int mEntered = 0;
  bool mOpen = false;
  const bool mSucceed;
};

// SaveSoon with a future for the save that serves it.
std::future<bool> saveSoon(SmartPreferences& s, bool force = false) {
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> f = done->get_future();
  s.SaveSoon(force, [done](bool saved) { done->set_value(saved); });
  return f;
}

TEST(SmartPreferencesWriter, ABackgroundSaveWritesEveryValue) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  for (int i = 0; i < 20; ++i) s.SetValue("k" + std::to_string(i), PlistValue(i));
  s.SetColor("colour", Color(0x102030));
  s.Remove("never there");
  ASSERT_TRUE(saveSoon(s).get());
  EXPECT_FALSE(s.Dirty());
  SmartPreferences onDisk(at(t));
  EXPECT_EQ(onDisk.Keys().size(), 21u);
  EXPECT_EQ(onDisk.GetInt("k19", 0), 19);
  EXPECT_EQ(onDisk.GetColor("colour", Color()), Color(0x102030));
}

// While a save is held on the disk: the readers answer, and whatever is
// written meanwhile (a new value for a key being saved, a new key, the
// removal of a key being saved) stays what the store shows and stays
// pending; the next save writes it.
TEST(SmartPreferencesWriter, ChangesDuringASaveStayPendingAndReadsDoNotWait) {
  zvtest::TempTree t;
  {
    SmartPreferences seed(at(t));
    seed.SetValue("removed", PlistValue("old"));
    ASSERT_TRUE(seed.Sync(false));
  }
  WriteGate gate;
  SmartPreferences s(at(t));
  s.SetBeforeWriteHookForTesting(gate.Hook());
  s.SetValue("again", PlistValue(1));
  s.SetValue("dropped", PlistValue(1));
  s.SetValue("removed", PlistValue("newer"));
  std::future<bool> first = saveSoon(s);
  gate.WaitEntered();

  // The writer holds the save inside its file work: reads and writes go on.
  auto meanwhile = std::async(std::launch::async, [&] {
    const int64_t before = s.GetInt("again", 0);
    s.SetValue("again", PlistValue(2));
    s.SetValue("added", PlistValue("a"));
    s.Remove("dropped");
    s.Remove("removed");
    return before;
  });
  ASSERT_EQ(meanwhile.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "a read or a write waited for the save";
  EXPECT_EQ(meanwhile.get(), 1);
  EXPECT_TRUE(s.Dirty());

  gate.Open();
  ASSERT_TRUE(first.get());
  // The first save wrote what it had; the later changes are kept.
  {
    SmartPreferences onDisk(at(t));
    EXPECT_EQ(onDisk.GetInt("again", 0), 1);
    EXPECT_EQ(onDisk.GetInt("dropped", 0), 1);
    EXPECT_EQ(onDisk.GetString("removed", ""), "newer");
    EXPECT_FALSE(onDisk.HasKey("added"));
  }
  EXPECT_TRUE(s.Dirty());
  EXPECT_EQ(s.GetInt("again", 0), 2);
  EXPECT_EQ(s.GetString("added", ""), "a");
  EXPECT_FALSE(s.HasKey("dropped"));
  EXPECT_FALSE(s.HasKey("removed"));

  ASSERT_TRUE(saveSoon(s).get());
  EXPECT_FALSE(s.Dirty());
  SmartPreferences onDisk(at(t));
  EXPECT_EQ(onDisk.Keys(), (std::vector<std::string>{"added", "again"}));
  EXPECT_EQ(onDisk.GetInt("again", 0), 2);
}

TEST(SmartPreferencesWriter, AFailedBackgroundSaveKeepsTheChangesPending) {
  zvtest::TempTree t;
  WriteGate failing(false);
  failing.Open();
  SmartPreferences s(at(t));
  s.SetBeforeWriteHookForTesting(failing.Hook());
  s.SetValue("keep", PlistValue(7));
  s.Remove("gone");
  EXPECT_FALSE(saveSoon(s).get());
  EXPECT_TRUE(s.Dirty());
  EXPECT_EQ(s.GetInt("keep", 0), 7);
  EXPECT_FALSE(std::filesystem::exists(t.path("prefs.plist")));
  s.SetBeforeWriteHookForTesting(nullptr);
  EXPECT_TRUE(saveSoon(s).get());
  EXPECT_FALSE(s.Dirty());
  EXPECT_EQ(SmartPreferences(at(t)).GetInt("keep", 0), 7);
}

// Requests made while a save runs become one save after it, and every
// caller hears of the save that served it.
TEST(SmartPreferencesWriter, RequestsDuringASaveCoalesceIntoOne) {
  zvtest::TempTree t;
  WriteGate gate;
  SmartPreferences s(at(t));
  s.SetBeforeWriteHookForTesting(gate.Hook());
  s.SetValue("n", PlistValue(0));
  std::future<bool> first = saveSoon(s);
  gate.WaitEntered();
  std::vector<std::future<bool>> later;
  for (int i = 1; i <= 5; ++i) {
    s.SetValue("n", PlistValue(i));
    later.push_back(saveSoon(s));
  }
  gate.Open();
  EXPECT_TRUE(first.get());
  for (auto& f : later) EXPECT_TRUE(f.get());
  EXPECT_EQ(gate.Entered(), 2);
  EXPECT_EQ(SmartPreferences(at(t)).GetInt("n", 0), 5);
}

// Two stores on one file (two processes' view) saving in the background
// still merge; a forced request of a clean store adopts the other's changes.
TEST(SmartPreferencesWriter, TwoStoresOnOneFileStillMerge) {
  zvtest::TempTree t;
  {
    SmartPreferences seed(at(t));
    seed.SetValue("dropme", PlistValue(1));
    ASSERT_TRUE(seed.Sync(false));
  }
  SmartPreferences a(at(t));
  SmartPreferences b(at(t));
  a.SetValue("fromA", PlistValue("a"));
  b.SetValue("fromB", PlistValue("b"));
  b.Remove("dropme");
  std::future<bool> fa = saveSoon(a);
  std::future<bool> fb = saveSoon(b);
  ASSERT_TRUE(fa.get());
  ASSERT_TRUE(fb.get());
  EXPECT_EQ(SmartPreferences(at(t)).Keys(), (std::vector<std::string>{"fromA", "fromB"}));
  ASSERT_TRUE(saveSoon(a, true).get());
  ASSERT_TRUE(saveSoon(b, true).get());
  for (SmartPreferences* s : {&a, &b}) {
    EXPECT_EQ(s->GetString("fromA", ""), "a");
    EXPECT_EQ(s->GetString("fromB", ""), "b");
    EXPECT_FALSE(s->HasKey("dropme"));
  }
}

// Nothing asked for or still pending is lost at the end: neither a request
// the writer has not started, nor a change made during a save in progress.
TEST(SmartPreferencesWriter, FlushAndDestructionWriteWhatIsPending) {
  zvtest::TempTree t;
  {
    SmartPreferences s(at(t, "asked.plist"));
    s.SetValue("asked", PlistValue(1));
    s.SaveSoon();
  }
  EXPECT_EQ(SmartPreferences(at(t, "asked.plist")).GetInt("asked", 0), 1);
  {
    SmartPreferences s(at(t, "forced.plist"));
    s.SetCFValue("raw", PlistValue(3));  // does not dirty: only a forced save carries it
    s.SaveSoon(true);
  }
  EXPECT_EQ(SmartPreferences(at(t, "forced.plist")).GetInt("raw", 0), 3);

  WriteGate gate;
  SmartPreferences s(at(t));
  s.SetBeforeWriteHookForTesting(gate.Hook());
  s.SetValue("first", PlistValue(1));
  s.SaveSoon();
  gate.WaitEntered();
  s.SetValue("during", PlistValue(2));
  // The flush joins the writer, which is held on the disk: it waits there.
  auto flushed = std::async(std::launch::async, [&] { return s.Flush(); });
  gate.Open();
  EXPECT_TRUE(flushed.get());
  EXPECT_FALSE(s.Dirty());
  SmartPreferences onDisk(at(t));
  EXPECT_EQ(onDisk.GetInt("first", 0), 1);
  EXPECT_EQ(onDisk.GetInt("during", 0), 2);
  // The writer starts again after a flush.
  s.SetValue("after", PlistValue(3));
  EXPECT_TRUE(saveSoon(s).get());
  EXPECT_EQ(SmartPreferences(at(t)).GetInt("after", 0), 3);
}

// In a child made by fork(): a save through the writer (the child's own),
// then a flush. Ends the child: 0 when both wrote.
[[noreturn]] void ChildSavesAndFlushes(SmartPreferences& s) {
  ::alarm(60);  // a child waiting for a writer or a mutex that is not there ends, failing the test
  s.SetValue("child", PlistValue(2));
  std::promise<bool> saved;
  s.SaveSoon(false, [&saved](bool ok) { saved.set_value(ok); });
  const bool ok = saved.get_future().get();
  s.SetValue("flushed", PlistValue(3));
  ::_exit(ok && s.Flush() ? 0 : 1);
}

// A child made by fork() (the parent's writer thread is not in it) saves
// through a writer of its own and flushes without joining the parent's:
// also when the fork came while the parent's writer held its queue mutex
// (held there by a hook until the fork has begun; a fork handler that takes
// the mutex waits for it, one that does not finds it free). The parent's
// writer still serves the parent.
TEST(SmartPreferencesWriter, AForkedChildSavesThroughAWriterOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not start threads after a fork";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer does not start threads after a fork";
#endif
#endif
  using Peer = TestPeer<SmartPreferences>;
  struct Case {
    const char* name;
    bool writerHeld;  // the fork comes while the writer holds its queue mutex
  };
  for (const Case& c : {Case{"writer idle", false}, Case{"writer inside its queue mutex", true}}) {
    SCOPED_TRACE(c.name);
    zvtest::TempTree t;
    SmartPreferences s(at(t));
    std::mutex m;
    std::condition_variable cv;
    bool held = false, forking = false;
    const auto letGo = [&] {
      {
        std::lock_guard lock(m);
        forking = true;
      }
      cv.notify_all();
    };
    s.SetValue("parent", PlistValue(1));
    if (c.writerHeld) {
      Peer::SetWriterHeldHook(s, [&] {
        std::unique_lock lock(m);
        if (held) return;  // the first time only
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return forking; });
      });
      Peer::SetForkHook(s, letGo);
      s.SaveSoon();
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return held; });
    } else {
      ASSERT_TRUE(saveSoon(s).get());  // the writer runs, idle
    }
    const pid_t child = ::fork();
    if (child == 0) ChildSavesAndFlushes(s);
    letGo();  // the writer goes on in the parent, whatever the fork did
    Peer::SetForkHook(s, {});
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child waited for ever";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    SmartPreferences onDisk(at(t));
    EXPECT_EQ(onDisk.GetInt("child", 0), 2);
    EXPECT_EQ(onDisk.GetInt("flushed", 0), 3);
    s.SetValue("parent", PlistValue(4));
    EXPECT_TRUE(saveSoon(s).get());
    EXPECT_EQ(SmartPreferences(at(t)).GetInt("parent", 0), 4);
    Peer::SetWriterHeldHook(s, {});
  }
}

// A caller told of its save may ask for another one from the writer thread.
TEST(SmartPreferencesWriter, ARequestFromTheWritersOwnCallbackIsServed) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  std::promise<bool> second;
  s.SetValue("a", PlistValue(1));
  s.SaveSoon(false, [&](bool) {
    s.SetValue("b", PlistValue(2));
    s.SaveSoon(false, [&](bool saved) { second.set_value(saved); });
  });
  EXPECT_TRUE(second.get_future().get());
  EXPECT_EQ(SmartPreferences(at(t)).GetInt("b", 0), 2);
}

// ---- A file lock held by another process

// Another process holds the lock (as long as it likes): a save waits for it
// a bounded time only, keeps its changes, and the writer thread tries again
// on its own once the lock is free, without another call.
TEST(SmartPreferencesLock, ALockHeldElsewhereDelaysASaveOnlyABoundedTimeAndTheSaveIsRetried) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  zvtest::HeldLock held(t.path("prefs.plist.lock"));
  ASSERT_TRUE(held.Held());
  s.SetValue("k", PlistValue(1));
  const bool saved = s.Sync(false);
  ASSERT_FALSE(held.LetGoByWatchdog()) << "the save waited for the lock until it was let go";
  EXPECT_FALSE(saved);
  EXPECT_TRUE(s.Dirty());
  EXPECT_EQ(s.GetInt("k", 0), 1);
  EXPECT_FALSE(std::filesystem::exists(t.path("prefs.plist")));
  // A second save while the lock is still held fails too, changes kept.
  s.SetValue("j", PlistValue(2));
  EXPECT_FALSE(s.Sync(false));
  EXPECT_FALSE(held.LetGoByWatchdog());

  std::mutex m;
  std::condition_variable cv;
  bool retried = false;
  s.SetBeforeWriteHookForTesting([&] {
    std::lock_guard l(m);
    retried = true;
    cv.notify_all();
    return true;
  });
  held.Release();
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return retried; })) << "no save was tried again";
  }
  s.Flush();  // the retry's save has ended
  s.SetBeforeWriteHookForTesting({});
  EXPECT_FALSE(s.Dirty());
  SmartPreferences onDisk(at(t));
  EXPECT_EQ(onDisk.GetInt("k", 0), 1);
  EXPECT_EQ(onDisk.GetInt("j", 0), 2);
}

// Quitting with the lock still held ends: the last save fails, nothing waits.
TEST(SmartPreferencesLock, FlushWithTheLockHeldElsewhereEnds) {
  zvtest::TempTree t;
  SmartPreferences s(at(t));
  zvtest::HeldLock held(t.path("prefs.plist.lock"));
  ASSERT_TRUE(held.Held());
  s.SetValue("k", PlistValue(1));
  EXPECT_FALSE(saveSoon(s).get());
  EXPECT_FALSE(s.Flush());
  EXPECT_FALSE(held.LetGoByWatchdog());
  EXPECT_TRUE(s.Dirty());
}

}  // namespace
