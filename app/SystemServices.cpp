/*
 * Carries out one desktop request on a find window: picks the window, takes its current search,
 * edits it and gives it back through DoFindFromSavedInfo. The request replaces or extends just the
 * part it names, the search specs or the places, and leaves the rest of the search as the window
 * had it. What can't be carried out ends in an alert or an error text, and a standard exception
 * goes no further than this code.
 */
#include "app/SystemServices.h"

#include <QMessageBox>
#include <QStringList>
#include <sys/stat.h>

#include "core/Exceptions.h"
#include "search/SaveableSearchInfo.h"
#include "search/SearchCriteria.h"
#include "search/SearchSpec.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/MessageDialogs.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"
#include "windows/find/FindServices.h"
#include "windows/find/FindWin.h"
#include "zv/Version.h"

namespace SystemServices {
namespace {

// The frontmost open find window, else a new one.
FindWin* availableFindWin() {
  const std::vector<FindWin*> open = FindWin::OpenWindows();
  if (!open.empty()) return open.back();
  // The registered opener may return another kind of window, which the cast turns into null; a
  // FindWin is then made here, since the request needs one.
  if (auto* w = qobject_cast<FindWin*>(App::OpenFindWindow(App::FindWindowRequest{}))) return w;
  auto* w = new FindWin;
  w->show();
  return w;
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat doesn't follow a link, so a symbolic link whose target is gone still counts as a place.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

QString UnknownMessage() { return QStringLiteral("Unknown message"); }
QString InternalError() { return QStringLiteral("An unexpected internal error occured."); }

QString HandleServicesRequest(const Request& request) {
  try {
    FindWin* window = availableFindWin();
    SaveableSearchInfoPtr desc = window->CurrentSearchInfo();
    bool start = !(request.modifiers & Qt::AltModifier);
    if (request.name.compare(QLatin1String("findByName"), Qt::CaseInsensitive) == 0) {
      desc->ArgsSearchSpecs = {SearchSpec::Make(SearchCriteria::kName, 0, request.text.toStdString())};
    } else if (request.name.compare(QLatin1String("findInside"), Qt::CaseInsensitive) == 0) {
      if (request.modifiers & Qt::ShiftModifier) {
        start = false;
      } else {
        desc->ArgsSearchPaths.clear();
      }
      // One existing place is enough: of /a and a missing /b, /a is searched and /b is passed over
      // without an alert.
      std::vector<std::string> found;
      for (const std::string& path : request.paths)
        if (exists(path)) found.push_back(path);
      // Places were asked for and none is there, or every one given was
      // refused: searching what the window had before (a whole disk,
      // perhaps) is not what was asked.
      if ((!request.paths.empty() || !request.refused.empty()) && found.empty()) {
        FindServices::Beep();
        QStringList places;
        for (const std::string& path : request.paths) places << UITools::PrintedName(path);
        for (const QString& given : request.refused) places << UITools::PrintedName(given);
        QMessageBox* box =
            UITools::MakeAlert(nullptr, QMessageBox::Warning, QStringLiteral(ZV_APP_NAME),
                               {{QMessageBox::Ok, {}, UITools::AlertButton::Default | UITools::AlertButton::Escape}},
                               QStringLiteral("The place to search in does not exist:"),
                               UITools::ListedNames(places, QStringLiteral("\n")));
        box->setObjectName(QStringLiteral("missingServicesPlaces"));
        UI::Show(box, window, [](int) {});
        // The alert tells the user; the requester gets the same "" as for a search that was handed
        // over.
        return QString();
      }
      desc->ArgsSearchPaths.insert(desc->ArgsSearchPaths.end(), found.begin(), found.end());
    } else {
      QMessageBox* box =
          UITools::MakeAlert(nullptr, QMessageBox::NoIcon, QStringLiteral(ZV_APP_NAME),
                             {{QMessageBox::Ok, {}, UITools::AlertButton::Default | UITools::AlertButton::Escape}},
                             QStringLiteral("Zelvane doesn't understand this System Services message: \"") +
                                 UITools::ListedNames({request.name}, QString()) + QLatin1Char('"'),
                             QString());
      box->setObjectName(QStringLiteral("unknownServicesMessage"));
      UI::Show(box, nullptr, [](int) {});
      return UnknownMessage();
    }
    // Alt, or Shift with findInside, has made start false by now; the search records it as well as
    // the call below.
    desc->ArgsNoAutoStart = !start;
    desc->UpdateArgs(false, false);
    window->DoFindFromSavedInfo(desc, false, start, false);
    return QString();
  } catch (const std::exception& e) {
    // The exception's own words go to the log, the requester gets a fixed text.
    Exceptions::SystemDebugLog(std::string("Services request: ") + e.what());
    return InternalError();
  }
}

}  // namespace SystemServices
