#pragma once
// FindServices — the two things the find window needs that neither the
// application's services (ui/AppShell.h) nor the layers below offer: the
// results window, which the find window may not include (the application
// registers its opener at start), and the system beep, which tests count.
//
// GUI thread only.
#include <functional>
#include <memory>

class FindResults;
class SaveableSearchInfo;

namespace FindServices {

/// Opens a results window for a finished search: it takes over `results`;
/// `doc` is the window's own copy of the search document. Without a hook the
/// results are dropped.
using OpenResultsHook =
    std::function<void(std::shared_ptr<FindResults> results, std::shared_ptr<SaveableSearchInfo> doc)>;
void SetOpenResultsHook(OpenResultsHook hook);
void OpenResults(std::shared_ptr<FindResults> results, std::shared_ptr<SaveableSearchInfo> doc);

/// The system beep. Without a hook: QApplication::beep().
void SetBeepHook(std::function<void()> hook);
void Beep();

}  // namespace FindServices
