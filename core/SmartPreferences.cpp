#include "core/SmartPreferences.h"
// Placeholder bodies; the real store follows.
SmartPreferences::SmartPreferences(const std::string& id) : mAppBundleID(id) {}
SmartPreferences::SmartPreferences(FilePath f) : mPath(std::move(f.path)) {}
SmartPreferences::~SmartPreferences() = default;
PlistValue SmartPreferences::Value(std::string_view, const PlistValue& def) const { return def; }
bool SmartPreferences::GetBool(std::string_view, bool def) const { return def; }
int64_t SmartPreferences::GetInt(std::string_view, int64_t def) const { return def; }
double SmartPreferences::GetReal(std::string_view, double def) const { return def; }
std::string SmartPreferences::GetString(std::string_view, std::string_view def) const { return std::string(def); }
QString SmartPreferences::GetQString(std::string_view, const QString& def) const { return def; }
Color SmartPreferences::GetColor(std::string_view, Color def) const { return def; }
void SmartPreferences::SetValue(std::string_view, const PlistValue&) {}
void SmartPreferences::SetColor(std::string_view, Color) {}
bool SmartPreferences::HasKey(std::string_view) const { return false; }
void SmartPreferences::Remove(std::string_view) {}
void SmartPreferences::RemoveAll() {}
std::vector<std::string> SmartPreferences::Keys() const { return {}; }
PlistValue SmartPreferences::CFValue(std::string_view) const { return {}; }
void SmartPreferences::SetCFValue(std::string_view, const PlistValue&) {}
bool SmartPreferences::Sync(bool) { return true; }
bool SmartPreferences::Dirty() const { return false; }
void SmartPreferences::FailNextSavesForTesting(int) {}
