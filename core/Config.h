#pragma once
// Config: the settings cache. Keeps a few settings of App::Prefs() in memory
// because many parts read them (catalog-change display, alternating row
// colour, "Prefer NSURL", the per-installation identifier, the special-folder
// rules and the path lists derived from them) and reads a few uncached ones
// with their defaults. Migrates the obsolete keys "NoCatSearch" and
// "AutoRefreshRemoteItems".
//
// Thread safety: every function may be called from any thread; the cached
// values sit behind one mutex. The derived lists are built from a copy of the
// rules, so a Reload on the event loop never changes a list a search is using.
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Color.h"
#include "core/SpecialFolderRules.h"

namespace Config {

/// Registers how to make an empty special-folder rule group (the search
/// layer's SpecialFolderGroup). Until then an EmptySpecialFolderRules is used.
void SetSpecialFolderGroupFactory(std::function<std::unique_ptr<SpecialFolderRules>()> factory);

/// Reload(), then Save(). Once, at start-up.
void Init();
/// Nothing to do: every change goes to the store at once.
void Quit();
/// Re-reads every cached setting and rebuilds the special-folder rules; makes
/// and stores the identifier "id" (and synchronises) when it is missing;
/// removes "AutoRefreshRemoteItems"; migrates "NoCatSearch".
void Reload();
/// Writes "ShowCatalogChanges", "AlternatingRowColor" and "SpecialFolders"
/// back to the store (without synchronising).
void Save();
/// After the store was emptied: defaults again, rules dropped, "id" stored
/// again. Does not synchronise.
void Reset();

bool ShowCatalogChanges();
Color AlternatingRowColor();
/// Cached "Prefer NSURL" (default true).
bool PreferNSURLOverFSRef();
/// The per-installation identifier (19 digits), empty before Init.
std::string UserID();
/// The size base (1000 or 1024) a results window last applied; 0 until one did.
int DefaultK();
void SetDefaultK(int k);

/// A copy of the current rules (an empty group when none): changing it
/// changes nothing until it is given to SetSpecialFolders.
std::unique_ptr<SpecialFolderRules> SpecialFolders();
/// Makes `group` the current rules, stores them and tells the find windows
/// (App::VolsListHasChanged). Does not synchronise.
void SetSpecialFolders(std::unique_ptr<SpecialFolderRules> group);

/// The absolute paths of the "search slowly" rules, each with one trailing
/// ":" cut (a whole volume's rule gives the volume's name).
std::vector<std::string> NoFastSearchOnVolNames();
/// The POSIX paths of the "exclude" rules.
std::set<std::string> ExcludedPOSIXPaths();
/// The absolute paths of the "exclude" rules.
std::set<std::string> ExcludedAbsPaths();

/// "List Font Name", default empty.
QString ListFontName();
/// "List Font Size", default App::SmallSystemFontSize().
int ListFontSize();
/// "1k=1024", default App::OSUsesBinaryUnits().
bool UseBinaryUnits();
/// Always false: a search as root never goes through a helper.
bool RootUsesHelper();

/// The identifier made at local time `now` with uptime `uptimeCentis`
/// (hundredths of a second since boot): 14 digits of the date and time, 2 of
/// the zone ((offset hours + 12) * 4; 48 when beyond +-12 h), 3 of the uptime.
std::string MakeUserID(const QDateTime& now, int64_t uptimeCentis);

}  // namespace Config
