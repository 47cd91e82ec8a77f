#pragma once
// Test isolation: every test executable starts with HOME and each XDG_*
// variable pointing into a fresh temporary folder, so that no test reads or
// writes the developer's own settings, trash or support folder.
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

/// Creates the temporary home and sets HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
/// XDG_CACHE_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR, XDG_CONFIG_DIRS,
/// XDG_DATA_DIRS and XDG_DESKTOP_DIR. Call before any Qt object exists.
/// XDG_DATA_DIRS keeps /usr/share after the private folder so that the MIME
/// database is still found; tests of application lists set it themselves.
/// Outside tests/support/private-bus, DBUS_SESSION_BUS_ADDRESS names no bus.
void IsolateEnvironment();

/// The temporary home made by IsolateEnvironment().
const std::string& TestHome();

/// Removes the temporary home and everything in it (without following
/// links), unless ZV_KEEP_TEST_HOME is set: then its path is printed on
/// standard error and it stays for debugging. IsolateEnvironment() registers
/// it to run at exit, after static objects are destroyed; only the process
/// that made the home removes it.
void RemoveTestHome();

/// Environment variables changed for a scope: those it names (given here or
/// set through `Set`) are put back as they were, set or not, when it goes.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) save(name);
  }
  explicit SavedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) Set(name, value);
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;
  ~SavedEnvironment() {
    for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it)
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
  }

  void Set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  void save(const std::string& name) {
    for (const auto& saved : mSaved)
      if (saved.first == name) return;
    const char* had = std::getenv(name.c_str());
    mSaved.emplace_back(name, had ? std::optional<std::string>(had) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

}  // namespace zvtest
