#pragma once
// Saving a search from a window, asynchronously: the steps of
// SaveableSearchInfo::PlanSave and FinishSave with the window's dialogs in
// between — the Save dialog (window-modal, through UI::Show), then, when
// asked for, the auto-start question ("Auto Start" 1, "Cancel" 2, "Just
// Open" 3), then the write; a failed write shows "Save failed to: " + path,
// printed as every name is. The Save dialog is UI::NewSaveDialog's: it asks
// itself before replacing a file.
// Each step runs only while `window` exists; the document is kept alive by
// the shared pointer until the last step.
//
// GUI thread only.
#include <QString>
#include <functional>

#include "search/SaveableSearchInfo.h"

class QFileDialog;
class QWidget;

namespace UI {

/// `done(written, saved)` — written: the file (or the defaults) was written
/// or there was nothing to write; saved: a document file was written (not
/// the defaults). Not called when the window is gone first. A cancelled
/// dialog or question gives done(false, false).
void SaveSearch(QWidget* window, SaveableSearchInfoPtr info, bool saveAs, bool asDefault, bool askAutoStart,
                std::function<void(bool written, bool saved)> done);

/// The Save dialog of a search (tests inspect it).
QFileDialog* MakeSaveSearchDialog(QWidget* window, const SaveableSearchInfo::SavePlan& plan);

}  // namespace UI
