/*
 * Keeps two process-wide hooks behind plain functions, so callers need not know who answers;
 * opening results needs its hook, while the beep falls back to Qt.
 */
#include "windows/find/FindServices.h"

#include <QApplication>

#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"

namespace FindServices {
namespace {
OpenResultsHook gOpenResults;
std::function<void()> gBeep;
}  // namespace

void SetOpenResultsHook(OpenResultsHook hook) { gOpenResults = std::move(hook); }
void OpenResults(std::shared_ptr<FindResults> results, std::shared_ptr<SaveableSearchInfo> doc) {
  // Without a hook, both by-value references are released on return.
  if (gOpenResults) gOpenResults(std::move(results), std::move(doc));
}

void SetBeepHook(std::function<void()> hook) { gBeep = std::move(hook); }
void Beep() {
  if (gBeep) {
    gBeep();
  } else {
    QApplication::beep();
  }
}

}  // namespace FindServices
