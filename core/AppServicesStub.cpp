/*
 * Answers the App services with fixed values and keeps no hook it is given, so the preference
 * store is the only state here.
 */
#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "zv/Version.h"
// Placeholder bodies; the real services follow.
namespace App {
// Built on the first call and destroyed with the other statics, so code running later at exit must
// not use the reference.
SmartPreferences& Prefs() { static SmartPreferences p(ZV_BUNDLE_ID); return p; }
std::string MyAppFolder() { return {}; }
std::string DesktopFolder() { return {}; }
std::string ConfigFolder() { return {}; }
bool RunsAsRoot() { return false; }
uid_t InvokingUid() { return 0; }
gid_t InvokingGid() { return 0; }
// True means nothing needed changing, in step with RunsAsRoot() being false.
bool FixFileOwner(const std::string&) { return true; }
bool FixFileOwnerFd(int) { return true; }
bool OSUsesBinaryUnits() { return false; }
QString LangCode() { return QStringLiteral("en"); }
bool IsMainThread() { return true; }
void SetCrashDialogHook(CrashDialogHook) {}
void SetQuitOrderlyHook(QuitOrderlyHook) {}
void QuitOrderly(bool) {}
void SetVolsListHasChangedHook(std::function<void()>) {}
void VolsListHasChanged() {}
void SetThemeColorHook(std::function<Color(int)>) {}
// Pure red, equal to Color::FromRGB(255, 0, 0), whatever the brush.
Color ThemeColor(int) { return Color(0xFF0000); }
void SetSmallFontSizeHook(std::function<int()>) {}
int SmallSystemFontSize() { return 11; }
}  // namespace App
