/*
 * Ties the application's own actions to menu items by name, keeps some items in step with the
 * preferences, and picks a find window for a search to go into. Install registers a table of
 * handlers and one enabler; the enabler refreshes check marks and rebuilds the list of recent
 * searches. Open makes the start-up adjustments and installs the hook that runs MenuOpening. The
 * preferences are the shared state: the toggles write them, and the next enabling pass reads them
 * back into the check marks.
 */
#include "app/AppMenus.h"

#include "app/AppTexts.h"
#include "app/OpenRecentMenuItem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <memory>

#include "app/WindowPlacement.h"
#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "platform/PathParts.h"
#include "results/FoundItemBase.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/FileTypeChoice.h"
#include "ui/DocumentationWindow.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/DualMenuItem.h"
#include "ui/SeparatorMenuItem.h"
#include "ui/MacMenuOpeningHook.h"
#include "ui/NSMenuItemReference.h"
#include "ui/PrintedText.h"
#include "ui/URLOpener.h"
#include "windows/find/FindWin.h"
#include "windows/results/ResultsWin.h"

namespace {

// A function-local static is made on first use, whatever the order of static initialisation.
// Returning a reference lets SetUrlOpenerForTesting assign the very object that openUrl calls.
std::function<void(const QUrl&)>& urlOpener() {
  static std::function<void(const QUrl&)> opener;
  return opener;
}

void openUrl(const QUrl& url) {
  // An empty std::function tests false, so the default opener runs until a test sets one. The
  // active window it gets is null when no window of the application has the focus.
  if (urlOpener())
    urlOpener()(url);
  else
    UITools::OpenURL(url, QApplication::activeWindow());
}

const char* const kSupportAddress = "support@zelvane.example.org";

// A recent search's entry: its title printed. A title made from its file's
// name has had the name's line breaks and tabs made blanks; the entry then
// shows the name itself, so that they show escaped and the entry does not
// pass for another search's.
QString recentEntryText(const SaveableSearchInfo& doc) {
  std::string name = Platform::NameOf(doc.SavedSearchFile);
  // Only the last extension goes: "a.b.zvn" becomes "a.b". Because of dot > 0, a name such as
  // ".zvn" stays whole instead of becoming empty.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  // A scratch object sends the name through SetTitle, so it is changed just as a title made from
  // the file's name was. If the two then match, the unchanged name is printed; otherwise the
  // document's own title is.
  SaveableSearchInfo fromName;
  fromName.SetTitle(name);
  return UITools::MenuEntryText(UITools::PrintedName(fromName.Title() == doc.Title() ? name : doc.Title()));
}

}  // namespace

namespace AppMenus {

// Setting an empty function brings the default opener back.
void SetUrlOpenerForTesting(std::function<void(const QUrl&)> opener) { urlOpener() = std::move(opener); }

void BuildRecentsMenu() {
  QMenu* menu = Menu::Bar().SubmenuOf(Menu::Name::TrFileOpenRecent);
  if (!menu) return;
  // actions() returns the list by value, so removing items does not disturb the loop. deleteLater
  // puts off the deletion until control is back in the event loop, so an item whose signal is
  // still being delivered is not freed under it.
  for (QAction* a : menu->actions()) {
    menu->removeAction(a);
    a->deleteLater();
  }
  const std::vector<SaveableSearchInfoPtr> recents = SaveableSearchInfo::AllRecentItems(true);
  // For searches A, B, C from oldest to newest, the reverse walk adds C, B, A.
  for (auto it = recents.rbegin(); it != recents.rend(); ++it) {
    // The path travels as raw bytes, so a file name that is not valid UTF-8 reaches the item
    // unchanged.
    const QByteArray file = QByteArray::fromStdString((*it)->SavedSearchFile);
    menu->addAction(new OpenRecentMenuItem(recentEntryText(**it), QVariant(file), menu));
  }
  // The submenu's own entry in its parent menu. Both outcomes set its state, because an earlier
  // rebuild may have left it the other way.
  QAction* holder = menu->menuAction();
  if (recents.empty()) {
    holder->setEnabled(false);
    return;
  }
  menu->addAction(new SeparatorMenuItem(menu));
  menu->addAction(new OpenRecentMenuItem(Tr::ClearMenu(), QVariant(true), menu));
  holder->setEnabled(true);
}

// ------------------------------------------------------------ menu state

void Event_EnableMenuItems() {
  // While a hot key is being listened for, nothing is touched: no item is enabled and Open Recent
  // keeps its entries.
  if (App::HotkeyIsListening()) return;
  for (QAction* a : {Menu::AppleAbout(), Menu::FileNewFindWindow(), Menu::FileOpen(), Menu::EditPreferences(),
                     Menu::WindowLatestFindWindow()})
    if (a) a->setEnabled(true);
  BuildRecentsMenu();
  SmartPreferences& prefs = App::Prefs();
  // The default given here must agree with the one in the item's toggle handler. With the
  // preference unset the item shows checked, and the first toggle stores false; with differing
  // defaults the first click could seem to do nothing. The same holds for the network icons below.
  if (QAction* a = Menu::ResultsAutomaticallyRefresh())
    a->setChecked(prefs.GetBool(PrefKey::RefreshOnActivation, true));
  if (QAction* a = Menu::ViewShowCustomIconsOnNetworkVolumes())
    a->setChecked(prefs.GetBool(PrefKey::CollectIconsOnNetworkVols, true));
}

void MenuOpening() {
  NSMenuItemReference names(Menu::EditCopyNames());
  NSMenuItemReference paths(Menu::EditCopyPaths());
  NSMenuItemReference all(Menu::EditCopyAllColumns());
  // qobject_cast gives null for a null pointer too, so having no front window leads to the same
  // branch as having another kind of window in front.
  if (qobject_cast<ResultsWin*>(Menu::FrontWindow())) {
    // Shown again when they were hidden for another window in front.
    names.SetHidden(false);
    paths.SetHidden(false);
    names.SetAlternate(true);
    paths.SetAlternate(true);
    all.SetHidden(true);
  } else {
    names.SetHidden(true);
    paths.SetHidden(true);
    all.SetHidden(true);
  }
}

void FixMenus() {
  NSMenuItemReference(Menu::ResultsMoveToTrash()).SetKeyEquivalent(QStringLiteral("\b"));
  NSMenuItemReference(Menu::ResultsDeleteImmediately()).SetKeyEquivalent(QStringLiteral("\b"));
}

FindWin* availableFindWin(bool requireVirgin) {
  const std::vector<FindWin*> open = FindWin::OpenWindows();  // the rearmost first
  // The walk starts at the end of the list, so the first match is the frontmost. With an untouched
  // window behind a used one, requireVirgin skips the used one and returns the other after Reset;
  // without it the front one is returned as it is.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    FindWin* w = *it;
    if (!w || !w->isVisible()) continue;
    if (!requireVirgin) return w;
    if (w->IsVirgin()) {
      w->Reset();
      return w;
    }
  }
  return new FindWin;
}

// ------------------------------------------------------------ handlers

namespace {

// The choice arrives in the callback given to UI::Show; the return value says nothing about
// whether a file was chosen or loaded.
bool fileOpen() {
  auto* dialog = new QFileDialog(nullptr, Tr::Choose_a_previously_save());
  dialog->setObjectName(QStringLiteral("openSavedSearch"));
  FileTypeChoice::SetUpOpenDialog(dialog, FileTypes::SavedSearch());
  // The root copy reads searches with its user's identity: it starts among
  // the user's documents, not in root's home, where nothing could be read.
  if (App::RunsAsRoot()) dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(App::DocumentsFolder())));
  // The guarded pointer turns null when the dialog is destroyed, so the callback can tell that
  // there is no selection left to read.
  QPointer<QFileDialog> d(dialog);
  UI::Show(dialog, nullptr, [d](int result) {
    if (result != QDialog::Accepted || !d || d->selectedFiles().isEmpty()) return;
    auto info = std::make_shared<SaveableSearchInfo>();
    const std::string path = QFile::encodeName(d->selectedFiles().front()).toStdString();
    // The file is loaded before a window is asked for, so a refused document neither resets an
    // untouched find window nor creates a new one.
    if (!info->LoadDocument(path)) {
      App::ShowDocumentRefused(info->LastLoadProblem(), path);
      return;
    }
    // Opened this way a search never starts by itself.
    info->SavedAutoStart = false;
    availableFindWin(true)->DoFindFromSavedInfo(info, true, false, false);
  });
  return true;
}

bool helpDocumentation() {
  // The page is shown in the program's own window (ui/DocumentationWindow).
  DocumentationWindow::ShowInstance();
  return true;
}

bool latestFindWindow() {
  FindWin* w = availableFindWin(false);
  // The window may be a new one that was never shown, so show comes before raising and activating
  // it.
  w->show();
  w->raise();
  w->activateWindow();
  return true;
}

bool toggleNetworkIcons() {
  SmartPreferences& prefs = App::Prefs();
  const bool on = !prefs.GetBool(PrefKey::CollectIconsOnNetworkVols, true);
  // The global and the preference must change together, and before the windows refresh. Switching
  // off refreshes no window here.
  FoundItemBase::gCollectIconsOnNetworkVols = on;
  prefs.SetValue(PrefKey::CollectIconsOnNetworkVols, PlistValue(on));
  if (on)
    for (ResultsWin* w : ResultsWin::Instances()) w->RefreshIcons(false);
  return true;
}

}  // namespace

void Install() {
  Menu::MenuBar& bar = Menu::Bar();
  // Check for Updates…: its own action asks the update checker for a check;
  // the application's handler then opens the web site when there is none.
  bar.SetOwnAction(Menu::Name::HelpCheckforupdates, [] {
    if (App::SparkleReady()) App::CheckForUpdatesNow();
    return false;
  });
  const std::pair<const char*, Menu::Handler> handlers[] = {
      {Menu::Name::AppleAbout,
       [] {
         App::ShowAboutWindow();
         return true;
       }},
      {Menu::Name::FileNewFindWindow,
       [] {
         App::openNewFindWindow();
         return true;
       }},
      {Menu::Name::FileOpen, fileOpen},
      {Menu::Name::HelpDocumentation, helpDocumentation},
      {Menu::Name::HelpVisitWebSite,
       [] {
         openUrl(QUrl(Tr::website()));
         return true;
       }},
      {Menu::Name::HelpViewFAQonline,
       [] {
         openUrl(QUrl(Tr::website_support()));
         return false;
       }},
      {Menu::Name::HelpCheckforupdates,
       [] {
         // With the update checker ready, the item's own action above has already asked for a
         // check, so the web site stays closed.
         if (App::SparkleReady()) return false;
         openUrl(QUrl(Tr::website()));
         return true;
       }},
      {Menu::Name::EditPreferences,
       [] {
         App::ShowPreferencesWindow();
         return true;
       }},
      {Menu::Name::WindowLatestFindWindow, latestFindWindow},
      {Menu::Name::WindowResetWindowPlacement,
       [] {
         WindowPlacement::ResetWindowPlacement();
         return true;
       }},
      {Menu::Name::ResultsAutomaticallyRefresh,
       [] {
         SmartPreferences& prefs = App::Prefs();
         prefs.SetValue(PrefKey::RefreshOnActivation, PlistValue(!prefs.GetBool(PrefKey::RefreshOnActivation, true)));
         return true;
       }},
      {Menu::Name::HelpRateZelvaneinAppStore, [] { return true; }},
      {Menu::Name::HelpEMailSupport,
       [] {
         // arg() replaces only the lowest-numbered marker, here %1. The "%20" in the subject also
         // counts as a marker, so a second arg() call would overwrite the encoded space.
         openUrl(QUrl(QStringLiteral("mailto:%1?subject=ZVN%20Support").arg(QLatin1String(kSupportAddress))));
         return true;
       }},
      {Menu::Name::ViewShowCustomIconsOnNetworkVolumes, toggleNetworkIcons},
      {Menu::Name::ViewShowPreviewIconsThumbnails, [] { return true; }},
  };
  for (const auto& [name, handler] : handlers) Menu::AddHandler(nullptr, QString::fromLatin1(name), handler);
  Menu::AddEnabler(nullptr, [] { Event_EnableMenuItems(); });
}

void Open() {
  SmartPreferences& prefs = App::Prefs();
  if (DualMenuItem* details = Menu::ViewShowDetails())
    details->SetValue(prefs.GetBool(PrefKey::ResultsWinShowTooltips, false));
  if (QAction* rate = Menu::HelpRateZelvaneinAppStore()) rate->setVisible(false);
  if (QAction* icons = Menu::ViewShowCustomIconsOnNetworkVolumes())
    icons->setVisible(prefs.GetBool(PrefKey::ModeExpert, false));
  // Labels are tags on this system.
  if (QAction* label = Menu::ColumnsLabel()) label->setText(Tr::Tags());
  FixMenus();
  // Kept for the life of the process, so a further call of Open repeats the adjustments but makes
  // no second hook. The handler is set first, so it is in place when the hook is made.
  static std::unique_ptr<MacMenuOpeningHook> hook;
  if (!hook) {
    MacMenuOpeningHook::SetMenuOpeningHandler([] { MenuOpening(); });
    hook = std::make_unique<MacMenuOpeningHook>();
  }
}

}  // namespace AppMenus
