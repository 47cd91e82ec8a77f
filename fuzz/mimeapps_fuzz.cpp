// mimeapps.list files: any bytes, read as the most important association
// file beside two installed applications, give answers without a crash;
// every application offered is installed and launchable, none twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FuzzHome.h"
#include "platform/MimeApps.h"

namespace {

// Filled once at start-up and the same for each input; only the mimeapps.list in configHome
// changes between runs.
MimeApps::Dirs gDirs;

// Truncating keeps the tail of a longer earlier input out of a shorter one. The temporary stream
// closes when the statement ends, so the file is complete before anything reads it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string home = zvfuzz::MakeHome();
  gDirs.configHome = home + "/config";
  gDirs.dataHome = home + "/data";
  gDirs.dataDirs = {home + "/share"};
  gDirs.desktops = {"gnome"};
  // Parents stand before their children, since mkdir makes one level at a time.
  for (const std::string& d : {gDirs.configHome, gDirs.dataHome, gDirs.dataHome + "/applications", home + "/share",
                               home + "/share/applications"})
    ::mkdir(d.c_str(), 0700);
  WriteFile(home + "/share/applications/editor.desktop",
            "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\nMimeType=text/plain;text/x-csrc;\n");
  WriteFile(home + "/share/applications/viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %u\nMimeType=image/png;text/plain;\n");
  // A deleted entry that still claims text/plain: offering it would trip the launchable check
  // below.
  WriteFile(gDirs.dataHome + "/applications/hidden.desktop",
            "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nHidden=true\nMimeType=text/plain;\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFile(gDirs.configHome + "/mimeapps.list", std::string(reinterpret_cast<const char*>(data), size));
  const MimeApps::Database db(gDirs);
  // Editor claims both types of the first list, so it could be offered twice; no installed entry
  // claims the types of the last.
  for (const std::vector<std::string>& types :
       {std::vector<std::string>{"text/x-csrc", "text/plain"}, std::vector<std::string>{"image/png"},
        std::vector<std::string>{"application/x-unknown", ""}}) {
    const std::vector<std::string> apps = db.AppsFor(types);
    for (size_t i = 0; i < apps.size(); ++i) {
      const DesktopEntry::Entry* e = db.Find(apps[i]);
      // The count covers the whole list: editor, viewer, editor traps at the first element, whose
      // count is 2.
      if (!e || !e->IsLaunchable() || std::count(apps.begin(), apps.end(), apps[i]) != 1) __builtin_trap();
    }
    const std::string def = db.DefaultApp(types);
    // An empty default means no application was found and is accepted, whatever AppsFor returned.
    if (!def.empty()) {
      const DesktopEntry::Entry* e = db.Find(def);
      if (!e || !e->IsLaunchable()) __builtin_trap();
    }
  }
  return 0;
}
