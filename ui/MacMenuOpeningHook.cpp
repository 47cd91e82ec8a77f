#include "ui/MacMenuOpeningHook.h"

#include <QMenu>
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "ui/MenuBar.h"

// The registry is never destroyed: a hook kept in a static of its own (the
// application keeps one for its whole life) may be released at exit after a
// registry made on first use would already be gone.
namespace {
std::vector<MacMenuOpeningHook*>& users() {
  static auto* list = new std::vector<MacMenuOpeningHook*>;
  return *list;
}
std::function<void()>& handler() {
  static auto* h = new std::function<void()>;
  return *h;
}
std::vector<QMetaObject::Connection>& connections() {
  static auto* c = new std::vector<QMetaObject::Connection>;
  return *c;
}
bool gInstalled = false;
}  // namespace

MacMenuOpeningHook::MacMenuOpeningHook() {
  if (!gInstalled) Register();
  users().push_back(this);
}

MacMenuOpeningHook::~MacMenuOpeningHook() {
  auto& list = users();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (list.empty()) Unregister();
}

void MacMenuOpeningHook::SetMenuOpeningHandler(std::function<void()> h) { handler() = std::move(h); }

bool MacMenuOpeningHook::Installed() { return gInstalled; }

void MacMenuOpeningHook::Reinstall() {
  if (users().empty()) return;
  Unregister();
  Register();
}

void MacMenuOpeningHook::Register() {
  if (!Menu::BarExists()) Menu::Bar();
  std::function<void(QMenu*)> hook = [&](QMenu* menu) {
    connections().push_back(QObject::connect(menu, &QMenu::aboutToShow, menu, [] { DispatchMenuOpening(); }));
    for (QAction* a : menu->actions())
      if (QMenu* sub = a->menu()) hook(sub);
  };
  for (QMenu* m : Menu::Bar().Menus()) hook(m);
  gInstalled = true;
}

void MacMenuOpeningHook::Unregister() {
  for (const auto& c : connections()) QObject::disconnect(c);
  connections().clear();
  gInstalled = false;
}

void MacMenuOpeningHook::DispatchMenuOpening() {
  for (size_t i = 0; i < users().size(); ++i) users()[i]->InvokeOpeningEvent();
}

void MacMenuOpeningHook::InvokeOpeningEvent() {
  if (!handler()) return;
  // A failing handler must not keep the menu from opening.
  try {
    handler()();
  } catch (const std::exception& e) {
    Exceptions::LogError(std::string("menu opening: ") + e.what());
  } catch (...) {
    Exceptions::LogError("menu opening: unknown exception");
  }
}
