#pragma once
// SmartPreferences: the application's one persistent store of settings, a
// property-list dictionary under string keys kept in one file.
//
// Both modes of the store work on a property-list file here; they differ only
// in which file. Domain mode (constructed from an application identifier)
// uses $XDG_CONFIG_HOME/<identifier>.plist; file mode uses the file given.
// The file is read as a whole at construction (binary or XML accepted) and
// written in binary form ("bplist00") by Sync.
//
// Several processes share the file (the application, the hot-key helper, the
// copy relaunched as root), so Sync never simply overwrites it: under an
// exclusive flock on "<file>.lock" it re-reads the file, applies this store's
// own changes since its last Sync (values set and keys removed) on top of
// what it found, writes the result to a temporary file in the same folder,
// fsyncs and renames it into place, and adopts the merged contents. A file
// that exists but cannot be read or parsed, or is larger than kMaxFileSize
// (refused by its size alone, never read), is moved aside to
// "<file>.unreadable-<date>" (and logged) rather than overwritten; that
// rename never replaces an earlier damaged file (a "-N" suffix is added). A
// file is renamed into place only after its bytes have parsed back. A failed
// save keeps the pending changes and leaves the store dirty, so that the next
// Sync tries again.
//
// When the process runs as the root copy (App::RunsAsRoot), the file's folder
// must belong to the invoking user, and every file it creates there is opened
// with O_NOFOLLOW and handed to that user with fchown on the open descriptor.
//
// Threads. Every operation may be called from any thread. Three locks, never
// held across one another except in the order given:
// - the save lock serialises the saves of one store; a save holds it across
//   its file work (flock, read, merge, write, fsync, rename);
// - the contents mutex guards the values and the pending changes, and is held
//   only for memory work: a save copies the pending changes under it, does
//   its file work without it, and takes it again to adopt the merged file
//   while keeping every change made meanwhile pending. A read or a write of a
//   setting therefore never waits for a disk;
// - the file lock ("<file>.lock") guards the file between stores and
//   processes.
// The file lock may be held by any process of the user for as long as it
// likes, and the GUI thread saves too (the crash mark at start, a reset): a
// save waits for it a bounded time only (kLockWait), then fails as any save
// fails, its changes kept and the store dirty, and the store's writer thread
// tries again every kLockRetry until a save gets the lock. While the lock is
// known to be busy (a save found it so and none has had it since) a save
// tries it once and does not wait, so a run of saves on the GUI thread costs
// one wait, not one each.
// Sync saves on the calling thread and returns when the file is written;
// callers that need the file on disk before they go on use it (a notice to
// another process, a crash mark, the end of the process). SaveSoon hands the
// save to the store's writer thread ("zv-prefs-save", started at the first
// SaveSoon) and returns at once: the GUI thread saves that way on ordinary
// user actions. Requests made while a save runs coalesce into one next save.
// Flush stops the writer (stop flag, then join: it ends after the save asked
// for) and saves what is still pending; it waits for a disk, so it runs at
// quit after the event loop has ended, from the atexit handler of App::Prefs
// and at the store's destruction, never on the GUI thread while its event
// loop runs.
//
// fork(). A child made by fork() has only the thread that forked: the
// parent's writer, and any thread in the middle of a save or a join, are not
// in it, yet their mutexes would be copied held. Handlers registered with
// pthread_atfork keep every store's promise across the fork: before it, the
// forking thread takes each store's queue mutex and contents mutex (both are
// held for memory work only, so the fork never waits for a disk), so the
// child's copy of the requests and the settings is whole; in the child, every
// mutex and the condition variable start afresh and the writer state is that
// of a store without a writer (the parent's thread is never joined there). A
// child then saves through a writer of its own, started on demand; the
// requests that were waiting at the fork are served by it too.
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "core/Color.h"
#include "core/PlistValue.h"
#include "core/TestPeer.h"

class SmartPreferences {
 public:
  /// The largest preference file read: far above any real one (a few
  /// hundred kilobytes), far below what would stall a start.
  static constexpr size_t kMaxFileSize = 32 * 1024 * 1024;
  /// The longest a save waits for the file lock that another holds.
  static constexpr std::chrono::milliseconds kLockWait{1500};
  /// How soon a save that found the lock busy is tried again.
  static constexpr std::chrono::milliseconds kLockRetry{1000};

  /// Domain mode: the store of `appBundleID` in the user's config folder
  /// ($XDG_CONFIG_HOME/<id>.plist). Reads the file when it exists; starts clean.
  explicit SmartPreferences(const std::string& appBundleID);

  /// File mode: the store over the file at `path` (raw bytes). A missing or
  /// unreadable file gives an empty store; starts clean.
  struct FilePath {
    std::string path;
  };
  explicit SmartPreferences(FilePath file);

  /// Flush(): the writer thread ends after its save and pending changes are
  /// written.
  ~SmartPreferences();

  SmartPreferences(const SmartPreferences&) = delete;
  SmartPreferences& operator=(const SmartPreferences&) = delete;

  /// The identifier given to the domain-mode constructor; empty in file mode.
  const std::string& AppBundleID() const { return mAppBundleID; }
  /// The file this store reads and writes.
  const std::string& Path() const { return mPath; }

  // ---- Reading. Every read passes its default; a missing key is no failure.

  /// The stored value, or `def` exactly as passed when the key is missing. A
  /// top-level dictionary of exactly the three entries "r", "g", "b" is NOT
  /// turned into a colour here (use GetColor); when `def` is a Boolean and the
  /// stored value is not, the value is converted to a Boolean.
  PlistValue Value(std::string_view key, const PlistValue& def = PlistValue()) const;
  bool GetBool(std::string_view key, bool def) const;
  int64_t GetInt(std::string_view key, int64_t def) const;
  double GetReal(std::string_view key, double def) const;
  std::string GetString(std::string_view key, std::string_view def) const;
  QString GetQString(std::string_view key, const QString& def) const;
  /// The stored {"r","g","b"} dictionary (exactly three entries) as a colour
  /// (a stored integer is taken as 0xRRGGBB); `def` when missing or of
  /// another form.
  Color GetColor(std::string_view key, Color def) const;

  // ---- Writing. A write stores the value only when it differs from the
  // stored one (deep equality, numbers by value) and then makes the store dirty.

  /// Stores `value` converted as a setting. Throws std::invalid_argument for a
  /// null value, for a date (the settings never hold bare dates through this
  /// path; use SetCFValue) and for a key or a text inside the value that is
  /// not UTF-8 or holds a NUL (it could not be read back; store raw bytes,
  /// such as paths, as data); the store is then unchanged.
  void SetValue(std::string_view key, const PlistValue& value);
  /// Stores a colour as the dictionary {"r","g","b"} of integers (as SetValue).
  void SetColor(std::string_view key, Color c);

  /// True when the key has a value.
  bool HasKey(std::string_view key) const;
  /// Removes the key (also when missing) and makes the store dirty.
  void Remove(std::string_view key);
  /// Sync(true), removes every key, Sync(false).
  void RemoveAll();
  /// The keys, sorted.
  std::vector<std::string> Keys() const;

  /// The raw stored value; null when missing.
  PlistValue CFValue(std::string_view key) const;
  /// Stores `value` as it is, without comparing and without making the store
  /// dirty; the key is remembered as changed, so the next Sync that writes
  /// (a forced one, or one after another change) carries it. A null value
  /// removes the key's entry. Texts that could not be read back are refused
  /// as by SetValue.
  void SetCFValue(std::string_view key, const PlistValue& value);

  /// Writes pending changes. With `force` false and a clean store nothing
  /// happens. Otherwise: lock, re-read the file, merge own changes, write,
  /// rename (see the file comment). On success the store is clean; on failure
  /// it stays dirty with its changes kept, and "Prefs Sync failed" is logged.
  /// Returns whether the file now holds the store's contents (true also when
  /// nothing had to be done). Runs on the calling thread, after any save in
  /// progress; changes made while it writes stay pending for the next save.
  /// A file lock held elsewhere is waited for kLockWait at most (not at all
  /// while it is known to be busy); the writer thread then tries again.
  bool Sync(bool force);

  /// Asks the writer thread for Sync(force) and returns at once. Requests
  /// coalesce: every request made before a save starts is served by it (a
  /// forced one makes it forced). `done`, when given, runs on the writer
  /// thread after that save with Sync's result; it must not call Flush or
  /// wait for the GUI thread. A failed save leaves the changes pending, as
  /// Sync does; the next save tries again.
  void SaveSoon(bool force = false, std::function<void(bool saved)> done = {});

  /// Stops the writer thread, after the save it runs or has been asked for
  /// (a retry still waiting for a busy lock is not waited for), and joins it;
  /// then Sync(false), which asks for no retry. Returns Sync's result. Waits
  /// for a disk: never on the GUI thread while its event loop runs. A later
  /// SaveSoon starts the writer again.
  bool Flush();

  /// Whether changes are waiting for Sync.
  bool Dirty() const;

  /// Tests: `hook` runs on the saving thread inside every save, after the
  /// merge and before the file is written, with the file lock held; false
  /// makes the save fail. Set it while no save runs; empty removes it.
  void SetBeforeWriteHookForTesting(std::function<bool()> hook);

 private:
  friend struct TestPeer<SmartPreferences>;
  using ChangeSet = std::map<std::string, std::optional<PlistValue>, std::less<>>;
  struct Change {
    std::optional<PlistValue> value;  // nullopt: a removal
    uint64_t seq = 0;                 // mChangeSeq when it was made
  };

  void LoadLocked();
  // Sync, and with `retry` a later try on the writer thread when the file
  // lock was busy.
  bool syncHere(bool force, bool retry);
  // With mSaveMutex held: the whole save (snapshot, file work, adoption).
  bool syncSaving(bool force);
  // With mSaveMutex held: takes the file lock on `fd`, waiting kLockWait at
  // most (no wait while mLockBusy). False when it is still busy or flock fails.
  bool takeFileLock(int fd);
  // Asks the writer thread (started when needed) for a save kLockRetry from
  // now. Without mSaveMutex held.
  void retryLater();
  // Notes a request with `note` (run with mQueueMutex held), then wakes the
  // writer thread or starts it. Without mWriterMutex or mQueueMutex held.
  void askWriter(const std::function<void()>& note);
  // The file work, without mMutex: applies `changes` to the file as it is
  // now and leaves the written contents in `merged`.
  bool writeFile(const ChangeSet& changes, PlistValue::Dict& merged);
  void recordChange(std::string key, std::optional<PlistValue> value, bool dirties);
  void writerLoop();
  // With mWriterMutex and mQueueMutex held: wakes the writer, or starts it.
  void wakeOrStartWriter();
  // The fork handlers (see the file comment), over every live store: before
  // a fork, after it in the parent, after it in the child. A store is known
  // to them from its construction to the end of its destructor.
  static void enlist(SmartPreferences* store);
  static void unlist(SmartPreferences* store);
  static void atForkPrepare();
  static void atForkParent();
  static void atForkChild();

  mutable std::mutex mMutex;
  std::string mAppBundleID;
  std::string mPath;
  PlistValue::Dict mPlist;
  // Own changes not yet in the file: key -> new value or removal, with the
  // number of the change, so that a save adopts only what it wrote.
  std::map<std::string, Change, std::less<>> mChanges;
  uint64_t mChangeSeq = 0;  // numbers every change
  uint64_t mDirtySeq = 0;   // the number of the last change that dirtied
  bool mDirty = false;

  std::mutex mSaveMutex;               // one save at a time, across its file work
  std::function<bool()> mBeforeWrite;  // guarded by mSaveMutex
  bool mLockBusy = false;              // guarded by mSaveMutex: the last save found the file lock held

  // The writer thread. mWriterMutex guards mWriter (start and join); the
  // queue mutex guards the requests and the flags.
  std::mutex mWriterMutex;
  std::thread mWriter;
  std::mutex mQueueMutex;
  std::condition_variable mQueueCv;
  bool mSaveAsked = false;
  bool mForceAsked = false;
  // A save to try when the time comes (a busy file lock); unset: none.
  std::optional<std::chrono::steady_clock::time_point> mRetryAt;
  bool mStop = false;
  bool mWriterRunning = false;
  std::thread::id mWriterId;
  std::vector<std::function<void(bool)>> mDone;

  // Tests (TestPeer). Runs on the writer thread with mQueueMutex held, each
  // time it takes that mutex back after a save and its callbacks; guarded by
  // mQueueMutex.
  std::function<void()> mWriterHeldHook;
  // Runs on the forking thread as a fork begins, before this store's mutexes
  // are taken; set by the thread that forks, before it forks.
  std::function<void()> mForkHook;
};
