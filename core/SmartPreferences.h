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
// that exists but cannot be read or parsed is moved aside to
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
// Thread safety: every operation may be called from any thread; one mutex per
// store guards its contents (the file lock guards the file between stores and
// processes).
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Color.h"
#include "core/PlistValue.h"

class SmartPreferences {
 public:
  /// Domain mode: the store of `appBundleID` in the user's config folder
  /// ($XDG_CONFIG_HOME/<id>.plist). Reads the file when it exists; starts clean.
  explicit SmartPreferences(const std::string& appBundleID);

  /// File mode: the store over the file at `path` (raw bytes). A missing or
  /// unreadable file gives an empty store; starts clean.
  struct FilePath {
    std::string path;
  };
  explicit SmartPreferences(FilePath file);

  /// Synchronises pending changes (Sync(false)).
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
  /// nothing had to be done).
  bool Sync(bool force);

  /// Whether changes are waiting for Sync.
  bool Dirty() const;

 private:
  void LoadLocked();
  bool SaveLocked();

  mutable std::mutex mMutex;
  std::string mAppBundleID;
  std::string mPath;
  PlistValue::Dict mPlist;
  // Own changes since the last successful Sync: key -> new value, or nullopt
  // for a removal.
  std::map<std::string, std::optional<PlistValue>, std::less<>> mChanges;
  bool mDirty = false;
};
