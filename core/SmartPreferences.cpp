// The preference store. See SmartPreferences.h for the design; the notes here
// are about the save.
//
// A save is a read-merge-write under an exclusive flock on "<file>.lock":
//
//   lock  ->  read the file as it is now  ->  apply our changes (mChanges)
//         ->  write a temporary file, fsync, rename over the file  ->  unlock
//
// The lock is a separate file because the preference file itself is replaced
// by rename, and a lock on a replaced inode protects nothing. Readers never
// take the lock: rename makes the switch atomic, so a reader sees the old file
// or the new one, never half of one.
//
// What the store read at its last load or save (mPlist) plus mChanges is what
// its callers see; after a save, mPlist is the merged file, so other
// processes' changes become visible at each Sync.
//
// The file work runs without the contents mutex, so a setting may change
// while its save is on the disk. Each change carries a number: the save
// copies the pending changes and notes the last number it saw; when it has
// written the file it drops the changes it wrote (number not above the one
// it noted), adopts the merged file and puts every newer change, a value or
// a removal, back on top of it, still pending for the next save.
//
// flock has no timed form: a save that meets a held lock polls it with
// LOCK_NB in short, growing pauses until kLockWait has passed. Any process of
// the user (the root copy's user included) can hold the lock as long as it
// likes; a wait without end there would stop the start, on the GUI thread.
//
// The fork handlers take no lock that is held across a disk (the save lock,
// the writer mutex while a Flush joins): a fork on the GUI thread, which any
// process start may be, waits only for memory work. What those two locks
// guard is not needed whole in the child: a save that was running in the
// parent left its changes pending (they are dropped only once written), and
// the parent's writer handle is simply forgotten there.
#include "core/SmartPreferences.h"

#include <QDateTime>
#include <cerrno>
#include <cstring>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/FileIO.h"
#include "platform/Privileges.h"

namespace {

enum class FileState { Missing, Read, Unreadable };

// Reads the file `name` of `dir` into `out` (a dictionary). A file that
// exists but cannot be opened, read or parsed, whose top level is not a
// dictionary, or that is larger than kMaxFileSize (refused by its size,
// before any of it is read), is Unreadable.
FileState readPlistFile(const CoreFileIO::UserFolder& dir, const std::string& name, PlistValue::Dict& out) {
  out.clear();
  std::string bytes;
  const int err = CoreFileIO::ReadWholeFile(dir, name, bytes, SmartPreferences::kMaxFileSize);
  if (err == ENOENT) return FileState::Missing;
  if (err != 0) return FileState::Unreadable;
  PlistValue v;
  if (!Plist::Parse(bytes, v) || !v.DictPtr()) return FileState::Unreadable;
  out = std::move(*v.DictPtr());
  return FileState::Read;
}

// Every live store, for the fork handlers. Never freed: a store may end after
// the statics do (App::Prefs ends in an atexit handler).
struct LiveStores {
  std::mutex mutex;
  std::vector<SmartPreferences*> stores;
};

LiveStores& Live() {
  static LiveStores* live = new LiveStores;  // NOLINT: deliberately never destroyed
  return *live;
}

}  // namespace

void SmartPreferences::enlist(SmartPreferences* store) {
  static const bool registered = [] {
    const bool ok = ::pthread_atfork(&atForkPrepare, &atForkParent, &atForkChild) == 0;
    if (!ok) Exceptions::SystemDebugLog("Prefs fork handlers could not be registered");
    return ok;
  }();
  (void)registered;
  LiveStores& live = Live();
  std::lock_guard lock(live.mutex);
  live.stores.push_back(store);
}

void SmartPreferences::unlist(SmartPreferences* store) {
  LiveStores& live = Live();
  std::lock_guard lock(live.mutex);
  live.stores.erase(std::remove(live.stores.begin(), live.stores.end(), store), live.stores.end());
}

void SmartPreferences::atForkPrepare() {
  LiveStores& live = Live();
  live.mutex.lock();
  // In the order every other path takes them: the queue mutex is never held
  // while the contents mutex is asked for, nor the other way round.
  for (SmartPreferences* s : live.stores) {
    if (s->mForkHook) s->mForkHook();
    s->mQueueMutex.lock();
    s->mMutex.lock();
  }
}

void SmartPreferences::atForkParent() {
  LiveStores& live = Live();
  for (SmartPreferences* s : live.stores) {
    s->mMutex.unlock();
    s->mQueueMutex.unlock();
  }
  live.mutex.unlock();
}

void SmartPreferences::atForkChild() {
  LiveStores& live = Live();
  for (SmartPreferences* s : live.stores) {
    s->mMutex.unlock();
    s->mQueueMutex.unlock();
    // Held, perhaps, by a thread of the parent's that is not in this process
    // (a save on the disk, a Flush joining), or waited on by one: made anew,
    // over the old ones, which nothing here will ever release.
    new (&s->mSaveMutex) std::mutex;
    new (&s->mWriterMutex) std::mutex;
    new (&s->mQueueCv) std::condition_variable;
    // The parent's writer is not in the child: its handle is forgotten, never
    // joined, and the child's own writer starts at its first request.
    new (&s->mWriter) std::thread;
    s->mWriterRunning = false;
    s->mStop = false;
    s->mWriterId = std::thread::id();
  }
  live.mutex.unlock();
}

SmartPreferences::SmartPreferences(const std::string& appBundleID) : mAppBundleID(appBundleID) {
  mPath = App::ConfigFolder() + "/" + appBundleID + ".plist";
  LoadLocked();  // no other thread can see us yet
  enlist(this);
}

SmartPreferences::SmartPreferences(FilePath file) : mPath(std::move(file.path)) {
  LoadLocked();
  enlist(this);
}

SmartPreferences::~SmartPreferences() {
  Flush();
  unlist(this);
}

void SmartPreferences::LoadLocked() {
  // A file that cannot be read starts an empty store; it is moved aside, not
  // overwritten, at the first save (which reads it again under the lock).
  const CoreFileIO::UserFolder dir = CoreFileIO::UserFolder::Open(CoreFileIO::FolderOf(mPath), false);
  if (dir.ok()) readPlistFile(dir, CoreFileIO::NameOf(mPath), mPlist);
}

PlistValue SmartPreferences::Value(std::string_view key, const PlistValue& def) const {
  std::lock_guard lock(mMutex);
  auto it = mPlist.find(std::string(key));
  if (it == mPlist.end()) return def;
  const PlistValue& v = it->second;
  if (def.BoolPtr() && !v.BoolPtr() && !v.DictPtr()) return PlistValue(v.ToBool(false));
  return v;
}

bool SmartPreferences::GetBool(std::string_view key, bool def) const {
  std::lock_guard lock(mMutex);
  auto it = mPlist.find(std::string(key));
  return it == mPlist.end() ? def : it->second.ToBool(def);
}

int64_t SmartPreferences::GetInt(std::string_view key, int64_t def) const {
  std::lock_guard lock(mMutex);
  auto it = mPlist.find(std::string(key));
  return it == mPlist.end() ? def : it->second.ToInt(def);
}

double SmartPreferences::GetReal(std::string_view key, double def) const {
  std::lock_guard lock(mMutex);
  auto it = mPlist.find(std::string(key));
  return it == mPlist.end() ? def : it->second.ToReal(def);
}

std::string SmartPreferences::GetString(std::string_view key, std::string_view def) const {
  std::lock_guard lock(mMutex);
  auto it = mPlist.find(std::string(key));
  return it == mPlist.end() ? std::string(def) : it->second.ToString(def);
}

QString SmartPreferences::GetQString(std::string_view key, const QString& def) const {
  std::lock_guard lock(mMutex);
  auto it = mPlist.find(std::string(key));
  return it == mPlist.end() ? def : it->second.ToQString(def);
}

Color SmartPreferences::GetColor(std::string_view key, Color def) const {
  std::lock_guard lock(mMutex);
  auto it = mPlist.find(std::string(key));
  if (it == mPlist.end()) return def;
  const PlistValue& v = it->second;
  if (const PlistValue::Dict* d = v.DictPtr()) {
    if (d->size() != 3 || !d->count("r") || !d->count("g") || !d->count("b")) return def;
    return Color::FromRGB(int(v["r"].ToInt(0)), int(v["g"].ToInt(0)), int(v["b"].ToInt(0)));
  }
  if (v.kind() == PlistValue::Kind::Int || v.kind() == PlistValue::Kind::UInt) return Color(uint32_t(v.ToInt(0)));
  return def;
}

void SmartPreferences::SetValue(std::string_view key, const PlistValue& value) {
  if (value.IsNull()) throw std::invalid_argument("a setting cannot be set to nothing");
  if (value.DatePtr()) throw std::invalid_argument("a setting cannot be a bare date");
  if (!Plist::Storable(value) || !Plist::Storable(PlistValue(std::string(key))))
    throw std::invalid_argument("a setting's texts must be UTF-8 without NUL characters");
  std::lock_guard lock(mMutex);
  std::string k(key);
  auto it = mPlist.find(k);
  if (it != mPlist.end() && it->second == value) return;
  mPlist.insert_or_assign(k, value);
  recordChange(std::move(k), value, true);
}

void SmartPreferences::SetColor(std::string_view key, Color c) {
  PlistValue::Dict d;
  d["r"] = PlistValue(int32_t(c.Red()));
  d["g"] = PlistValue(int32_t(c.Green()));
  d["b"] = PlistValue(int32_t(c.Blue()));
  SetValue(key, PlistValue(std::move(d)));
}

bool SmartPreferences::HasKey(std::string_view key) const {
  std::lock_guard lock(mMutex);
  return mPlist.count(std::string(key)) != 0;
}

void SmartPreferences::Remove(std::string_view key) {
  std::lock_guard lock(mMutex);
  std::string k(key);
  mPlist.erase(k);
  recordChange(std::move(k), std::nullopt, true);
}

void SmartPreferences::RemoveAll() {
  Sync(true);
  for (const std::string& k : Keys()) Remove(k);
  Sync(false);
}

std::vector<std::string> SmartPreferences::Keys() const {
  std::lock_guard lock(mMutex);
  std::vector<std::string> out;
  out.reserve(mPlist.size());
  for (const auto& kv : mPlist) out.push_back(kv.first);
  return out;
}

PlistValue SmartPreferences::CFValue(std::string_view key) const {
  std::lock_guard lock(mMutex);
  auto it = mPlist.find(std::string(key));
  return it == mPlist.end() ? PlistValue() : it->second;
}

void SmartPreferences::SetCFValue(std::string_view key, const PlistValue& value) {
  if (!Plist::Storable(value) || !Plist::Storable(PlistValue(std::string(key))))
    throw std::invalid_argument("a setting's texts must be UTF-8 without NUL characters");
  std::lock_guard lock(mMutex);
  std::string k(key);
  if (value.IsNull()) {
    mPlist.erase(k);
    recordChange(std::move(k), std::nullopt, false);
  } else {
    mPlist.insert_or_assign(k, value);
    recordChange(std::move(k), value, false);
  }
}

void SmartPreferences::recordChange(std::string key, std::optional<PlistValue> value, bool dirties) {
  mChanges.insert_or_assign(std::move(key), Change{std::move(value), ++mChangeSeq});
  if (dirties) {
    mDirtySeq = mChangeSeq;
    mDirty = true;
  }
}

bool SmartPreferences::Dirty() const {
  std::lock_guard lock(mMutex);
  return mDirty;
}

bool SmartPreferences::Sync(bool force) { return syncHere(force, true); }

bool SmartPreferences::syncHere(bool force, bool retry) {
  bool saved = false;
  bool busy = false;
  {
    std::lock_guard save(mSaveMutex);
    saved = syncSaving(force);
    busy = mLockBusy;
  }
  if (!saved && busy && retry) retryLater();
  return saved;
}

void SmartPreferences::retryLater() {
  const auto at = std::chrono::steady_clock::now() + kLockRetry;
  askWriter([&] {
    if (!mRetryAt) mRetryAt = at;
  });
}

void SmartPreferences::askWriter(const std::function<void()>& note) {
  {
    std::lock_guard q(mQueueMutex);
    note();
    if (mWriterRunning) {
      // Also the path of a request made on the writer thread itself (from a
      // `done`), which must not take mWriterMutex: a Flush may hold it while
      // it joins that thread.
      mQueueCv.notify_one();
      return;
    }
  }
  std::lock_guard w(mWriterMutex);
  std::lock_guard q(mQueueMutex);
  wakeOrStartWriter();
}

bool SmartPreferences::takeFileLock(int fd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + (mLockBusy ? std::chrono::milliseconds(0) : kLockWait);
  std::chrono::milliseconds pause(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      mLockBusy = false;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    const Clock::time_point now = Clock::now();
    if (now >= until) {
      if (!mLockBusy) Exceptions::SystemDebugLog("Prefs file lock held elsewhere; the save is tried again later");
      mLockBusy = true;
      return false;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, until - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(25));
  }
}

bool SmartPreferences::syncSaving(bool force) {
  ChangeSet changes;
  uint64_t seen = 0;
  {
    std::lock_guard lock(mMutex);
    if (!force && !mDirty) return true;
    for (const auto& [k, c] : mChanges) changes.emplace(k, c.value);
    seen = mChangeSeq;
  }
  PlistValue::Dict merged;
  const bool wasBusy = mLockBusy;
  if (!writeFile(changes, merged)) {
    // Changes stay pending and the store dirty: the next Sync tries again.
    // A lock that stays busy is told of once, not at every retry.
    if (!(wasBusy && mLockBusy)) Exceptions::SystemDebugLog("Prefs Sync failed");
    return false;
  }
  std::lock_guard lock(mMutex);
  for (auto it = mChanges.begin(); it != mChanges.end();) {
    if (it->second.seq <= seen) {
      it = mChanges.erase(it);
      continue;
    }
    // Made during the save: it stays pending and stays what readers see.
    if (it->second.value)
      merged.insert_or_assign(it->first, *it->second.value);
    else
      merged.erase(it->first);
    ++it;
  }
  mPlist = std::move(merged);
  mDirty = mDirtySeq > seen;
  return true;
}

void SmartPreferences::SaveSoon(bool force, std::function<void(bool saved)> done) {
  askWriter([&] {
    mSaveAsked = true;
    mForceAsked = mForceAsked || force;
    if (done) mDone.push_back(std::move(done));
  });
}

void SmartPreferences::wakeOrStartWriter() {
  if (mWriterRunning) {
    mQueueCv.notify_one();
    return;
  }
  if (mWriter.joinable()) mWriter.join();  // one that has ended: returns at once
  mWriterRunning = true;
  mWriter = std::thread([this] { writerLoop(); });
}

void SmartPreferences::writerLoop() {
  pthread_setname_np(pthread_self(), "zv-prefs-save");
  Privileges::AtRest(Privileges::Role::Other);  // the user's file, with the user's rights
  std::unique_lock q(mQueueMutex);
  mWriterId = std::this_thread::get_id();
  for (;;) {
    while (!mSaveAsked && !mStop) {
      if (!mRetryAt) {
        mQueueCv.wait(q);
        continue;
      }
      const auto at = *mRetryAt;
      if (mQueueCv.wait_until(q, at) == std::cv_status::timeout && mRetryAt &&
          std::chrono::steady_clock::now() >= *mRetryAt) {
        mRetryAt.reset();
        mSaveAsked = true;  // the file lock was busy: try again
      }
    }
    if (!mSaveAsked) break;  // stopping, and nothing is asked for (a retry waits for the next writer)
    const bool force = mForceAsked;
    std::vector<std::function<void(bool)>> done = std::move(mDone);
    mDone.clear();
    mSaveAsked = mForceAsked = false;
    q.unlock();
    bool saved;
    bool busy;
    {
      std::lock_guard save(mSaveMutex);
      saved = syncSaving(force);
      busy = mLockBusy;
    }
    for (auto& d : done) d(saved);
    q.lock();
    if (mWriterHeldHook) mWriterHeldHook();
    if (saved)
      mRetryAt.reset();
    else if (busy && !mRetryAt)
      mRetryAt = std::chrono::steady_clock::now() + kLockRetry;
  }
  mWriterRunning = false;
  mWriterId = std::thread::id();
}

bool SmartPreferences::Flush() {
  bool onWriter;
  {
    std::lock_guard q(mQueueMutex);
    onWriter = mWriterRunning && mWriterId == std::this_thread::get_id();
  }
  if (!onWriter) {
    std::lock_guard w(mWriterMutex);
    if (mWriter.joinable()) {
      // The join may wait for a save on the disk: the event loop must not.
      if (QCoreApplication* app = QCoreApplication::instance())
        if (QThread::currentThread() == app->thread() && QThread::currentThread()->loopLevel() > 0)
          Exceptions::SystemDebugLog("Prefs writer joined while the event loop runs");
      {
        std::lock_guard q(mQueueMutex);
        mStop = true;
      }
      mQueueCv.notify_all();
      mWriter.join();
      std::lock_guard q(mQueueMutex);
      mStop = false;
    }
  }
  return syncHere(false, false);  // at the end: no writer is started again
}

void SmartPreferences::SetBeforeWriteHookForTesting(std::function<bool()> hook) {
  std::lock_guard save(mSaveMutex);
  mBeforeWrite = std::move(hook);
}

bool SmartPreferences::writeFile(const ChangeSet& changes, PlistValue::Dict& merged) {
  const CoreFileIO::UserFolder dir = CoreFileIO::UserFolder::Open(CoreFileIO::FolderOf(mPath), true);
  if (!dir.ok()) return false;
  const std::string name = CoreFileIO::NameOf(mPath);

  // The lock file is opened as the user in the root copy (CoreFileIO).
  const int lockFd = CoreFileIO::OpenLockFile(dir, name + ".lock");
  if (lockFd < 0) return false;
  if (!takeFileLock(lockFd)) {
    ::close(lockFd);
    return false;
  }

  bool ok = false;
  const FileState state = readPlistFile(dir, name, merged);
  bool mayWrite = true;
  if (state == FileState::Unreadable) {
    // Never overwrite what we cannot read: keep it beside for the user, under
    // a name no other damaged file has taken (two can fail within a moment).
    const std::string stem = name + ".unreadable-" +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")).toStdString();
    int err = EEXIST;
    std::string aside;
    for (int n = 0; err == EEXIST && n < 1000; ++n) {
      aside = n == 0 ? stem : stem + "-" + std::to_string(n);
      err = CoreFileIO::Rename(dir, name, aside);
    }
    if (err == 0)
      Exceptions::LogToFile("Prefs file could not be read; moved aside to " + CoreFileIO::FolderOf(mPath) + "/" +
                            aside);
    else
      mayWrite = false;
  }
  if (mayWrite) {
    for (const auto& [k, v] : changes) {
      if (v)
        merged.insert_or_assign(k, *v);
      else
        merged.erase(k);
    }
    const std::string bytes = Plist::ToBinary(PlistValue(merged));
    // What goes into place must read back: a file that does not parse would
    // reset every setting at the next start.
    PlistValue back;
    const bool readsBack =
        !bytes.empty() && Plist::Parse(bytes, back) && back.DictPtr() && back.DictPtr()->size() == merged.size();
    const bool mayGoOn = !mBeforeWrite || mBeforeWrite();
    ok = readsBack && mayGoOn && CoreFileIO::ReplaceFile(dir, name, bytes, 0600) == 0;
  }
  ::flock(lockFd, LOCK_UN);
  ::close(lockFd);
  return ok;
}
