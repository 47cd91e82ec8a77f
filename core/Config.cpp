#include "core/Config.h"
// Placeholder bodies; the real cache follows.
namespace Config {
void SetSpecialFolderGroupFactory(std::function<std::unique_ptr<SpecialFolderRules>()>) {}
void Init() {}
void Quit() {}
void Reload() {}
void Save() {}
void Reset() {}
bool ShowCatalogChanges() { return false; }
Color AlternatingRowColor() { return Color(); }
bool PreferNSURLOverFSRef() { return true; }
std::string UserID() { return {}; }
int DefaultK() { return 0; }
void SetDefaultK(int) {}
std::unique_ptr<SpecialFolderRules> SpecialFolders() { return std::make_unique<EmptySpecialFolderRules>(); }
void SetSpecialFolders(std::unique_ptr<SpecialFolderRules>) {}
std::vector<std::string> NoFastSearchOnVolNames() { return {}; }
std::set<std::string> ExcludedPOSIXPaths() { return {}; }
std::set<std::string> ExcludedAbsPaths() { return {}; }
QString ListFontName() { return {}; }
int ListFontSize() { return 11; }
bool UseBinaryUnits() { return false; }
bool RootUsesHelper() { return false; }
std::string MakeUserID(const QDateTime&, int64_t) { return {}; }
}  // namespace Config
