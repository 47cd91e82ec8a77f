#pragma once
// MacMenuOpeningHook: each hook calls the registered menu-opening handler
// (the application's MenuOpening) once every time a menu of the bar opens,
// before it is shown; an exception thrown by the handler is logged and the
// menu still opens.
//
// GUI thread only.
#include <functional>

class MacMenuOpeningHook {
 public:
  /// Joins the hooks; the first hook installs the handler on the bar.
  MacMenuOpeningHook();
  ~MacMenuOpeningHook();
  MacMenuOpeningHook(const MacMenuOpeningHook&) = delete;
  MacMenuOpeningHook& operator=(const MacMenuOpeningHook&) = delete;

  /// The application's handler (App.MenuOpening).
  static void SetMenuOpeningHandler(std::function<void()> handler);
  /// What a menu of the bar opening does: each hook calls the handler once.
  static void DispatchMenuOpening();
  /// Whether the handler is installed on the bar.
  static bool Installed();
  /// Installs the handler again on a rebuilt bar (while hooks exist).
  static void Reinstall();

 private:
  static void Register();
  static void Unregister();
  void InvokeOpeningEvent();
};
