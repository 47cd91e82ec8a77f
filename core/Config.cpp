// The settings cache. One mutex guards the cached values and the rule group;
// calls out of core (the rule factory, the find windows' hook) are made with
// it released. The preference store has a lock of its own and never calls
// back here, so holding ours while reading the store cannot deadlock.
#include "core/Config.h"

#include <stdexcept>

#include <QDateTime>
#include <atomic>
#include <cmath>
#include <mutex>
#include <time.h>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/HookSlot.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"

namespace Config {
namespace {

constexpr int kAlternatingRowBrush = 57;

struct State {
  std::mutex mutex;
  HookSlot<std::function<std::unique_ptr<SpecialFolderRules>()>> factory;
  bool showCatalogChanges = false;
  Color alternatingRowColor;  // black until the first Reload
  bool preferNSURL = false;
  std::string userID;
  std::unique_ptr<SpecialFolderRules> specialFolders;  // null: none made yet
  std::atomic<int> defaultK{0};
};

State& state() {
  static State* s = new State;
  return *s;
}

std::unique_ptr<SpecialFolderRules> newGroup() {
  std::unique_ptr<SpecialFolderRules> g = state().factory.CallOr(std::unique_ptr<SpecialFolderRules>());
  if (!g) g = std::make_unique<EmptySpecialFolderRules>();
  return g;
}

// Stores the export of `group` (when there is one). Caller holds the mutex.
// A rule for a folder whose name is not UTF-8 cannot be written to the
// property list (it would not read back): the rules are then kept for this
// run only, and the file keeps the last rules it could hold.
void saveSpecialFoldersLocked() {
  if (!state().specialFolders) return;
  try {
    App::Prefs().SetValue(PrefKey::SpecialFolders, state().specialFolders->Export());
  } catch (const std::invalid_argument&) {
    Exceptions::SystemDebugLog("Special-folder rules not saved: a folder name is not UTF-8");
  }
}

int64_t uptimeCentiseconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
  return int64_t(ts.tv_sec) * 100 + ts.tv_nsec / 10000000;
}

// A copy of the current rules, or an empty group.
std::unique_ptr<SpecialFolderRules> rulesCopy() {
  {
    std::lock_guard lock(state().mutex);
    if (state().specialFolders) return state().specialFolders->Copy();
  }
  return newGroup();
}

void loadSpecialFolders() {
  SmartPreferences& prefs = App::Prefs();
  std::unique_ptr<SpecialFolderRules> g = newGroup();
  g->Import(prefs.CFValue(PrefKey::SpecialFolders));
  const bool migrate = prefs.HasKey(PrefKey::NoCatSearch);
  if (migrate) {
    // The old list of volumes to search slowly becomes rules of that kind.
    // Anything but an array of texts ends the migration where it stands.
    const PlistValue old = prefs.Value(PrefKey::NoCatSearch, PlistValue(PlistValue::Array{}));
    if (const PlistValue::Array* a = old.ArrayPtr()) {
      for (const PlistValue& e : *a) {
        if (!e.StringPtr() && !e.IsNumber() && !e.BoolPtr()) break;
        std::string name = e.ToString();
        if (name.empty() || name.back() != ':') name += ':';
        g->Add(name, SpecialFolderHandling::SearchSlowly);
      }
    }
  }
  std::lock_guard lock(state().mutex);
  state().specialFolders = std::move(g);
  if (migrate) {
    saveSpecialFoldersLocked();
    prefs.Remove(PrefKey::NoCatSearch);
  }
}

}  // namespace

void SetSpecialFolderGroupFactory(std::function<std::unique_ptr<SpecialFolderRules>()> factory) {
  state().factory.Set(std::move(factory));
}

void Init() {
  Reload();
  Save();
}

void Quit() {}

void Reload() {
  SmartPreferences& prefs = App::Prefs();
  const Color themeDefault = App::ThemeColor(kAlternatingRowBrush);
  {
    std::lock_guard lock(state().mutex);
    state().showCatalogChanges = prefs.GetBool(PrefKey::ShowCatalogChanges, false);
    state().alternatingRowColor = prefs.GetColor(PrefKey::AlternatingRowColor, themeDefault);
    state().preferNSURL = prefs.GetBool(PrefKey::PreferNSURL, true);
    if (prefs.HasKey(PrefKey::UserID)) {
      state().userID = prefs.GetString(PrefKey::UserID, "");
    } else {
      state().userID = MakeUserID(QDateTime::currentDateTime(), uptimeCentiseconds());
      prefs.SetValue(PrefKey::UserID, PlistValue(state().userID));
      prefs.Sync(false);
    }
  }
  if (prefs.HasKey(PrefKey::AutoRefreshRemoteItems)) prefs.Remove(PrefKey::AutoRefreshRemoteItems);
  loadSpecialFolders();
}

void Save() {
  SmartPreferences& prefs = App::Prefs();
  std::lock_guard lock(state().mutex);
  prefs.SetValue(PrefKey::ShowCatalogChanges, PlistValue(state().showCatalogChanges));
  prefs.SetColor(PrefKey::AlternatingRowColor, state().alternatingRowColor);
  saveSpecialFoldersLocked();
}

void Reset() {
  const Color themeDefault = App::ThemeColor(kAlternatingRowBrush);
  SmartPreferences& prefs = App::Prefs();
  std::lock_guard lock(state().mutex);
  state().showCatalogChanges = false;
  state().alternatingRowColor = themeDefault;
  state().specialFolders.reset();
  // The identifier survives a reset of all preferences.
  if (!prefs.HasKey(PrefKey::UserID) && !state().userID.empty())
    prefs.SetValue(PrefKey::UserID, PlistValue(state().userID));
}

bool ShowCatalogChanges() {
  std::lock_guard lock(state().mutex);
  return state().showCatalogChanges;
}

Color AlternatingRowColor() {
  std::lock_guard lock(state().mutex);
  return state().alternatingRowColor;
}

bool PreferNSURLOverFSRef() {
  std::lock_guard lock(state().mutex);
  return state().preferNSURL;
}

std::string UserID() {
  std::lock_guard lock(state().mutex);
  return state().userID;
}

int DefaultK() { return state().defaultK; }
void SetDefaultK(int k) { state().defaultK = k; }

std::unique_ptr<SpecialFolderRules> SpecialFolders() {
  {
    std::lock_guard lock(state().mutex);
    if (state().specialFolders) return state().specialFolders->Copy();
  }
  std::unique_ptr<SpecialFolderRules> fresh = newGroup();
  std::lock_guard lock(state().mutex);
  if (!state().specialFolders) state().specialFolders = std::move(fresh);
  return state().specialFolders->Copy();
}

void SetSpecialFolders(std::unique_ptr<SpecialFolderRules> group) {
  {
    std::lock_guard lock(state().mutex);
    state().specialFolders = std::move(group);
    saveSpecialFoldersLocked();
  }
  App::VolsListHasChanged();
}

std::vector<std::string> NoFastSearchOnVolNames() {
  const std::unique_ptr<SpecialFolderRules> rules = rulesCopy();
  std::vector<std::string> out;
  for (const std::string& p : rules->AbsPaths()) {
    if (rules->Type(p) != SpecialFolderHandling::SearchSlowly) continue;
    out.push_back(!p.empty() && p.back() == ':' ? p.substr(0, p.size() - 1) : p);
  }
  return out;
}

std::set<std::string> ExcludedPOSIXPaths() {
  const std::unique_ptr<SpecialFolderRules> rules = rulesCopy();
  std::set<std::string> out;
  for (const std::string& p : rules->POSIXPaths())
    if (rules->Type(p) == SpecialFolderHandling::Exclude) out.insert(p);
  return out;
}

std::set<std::string> ExcludedAbsPaths() {
  const std::unique_ptr<SpecialFolderRules> rules = rulesCopy();
  std::set<std::string> out;
  for (const std::string& p : rules->AbsPaths())
    if (rules->Type(p) == SpecialFolderHandling::Exclude) out.insert(p);
  return out;
}

QString ListFontName() { return App::Prefs().GetQString(PrefKey::ListFontName, QString()); }

int ListFontSize() { return int(App::Prefs().GetInt(PrefKey::ListFontSize, App::SmallSystemFontSize())); }

bool UseBinaryUnits() { return App::Prefs().GetBool(PrefKey::BinaryUnits, App::OSUsesBinaryUnits()); }

bool RootUsesHelper() { return false; }

std::string MakeUserID(const QDateTime& now, int64_t uptimeCentis) {
  double offset = now.offsetFromUtc() / 3600.0;
  if (offset > 12 || offset < -12) offset = 0;
  const int zone = int(std::lround((offset + 12) * 4));
  const QString stamp = now.toString(QStringLiteral("yyyyMMddHHmmss"));
  const int tick = int(((uptimeCentis % 1000) + 1000) % 1000);
  return (stamp + QStringLiteral("%1").arg(zone, 2, 10, QLatin1Char('0')) +
          QStringLiteral("%1").arg(tick, 3, 10, QLatin1Char('0')))
      .toStdString();
}

}  // namespace Config
