#pragma once
// A search held as a document: the places to search, the criteria, a few
// flags and a title.
//
// Two views of one content: the argument list (one text line per entry;
// the form stored in ".zvn" files, passed to the root copy and kept for a
// results window) and the parsed view (sources, criteria, flags).
//
// The argument list has three sections separated by lines that are exactly
// "-": sources (a POSIX path, or "#" + index of a fixed where-choice),
// CriterionLines, flags ("NoAutoStart"/"AutoStart", "RunAsRoot",
// "AutoSave"; when reading also "SavedPath <path>" and "Title <title>").
//
// The file (SavedSearchTextForm) is those lines, then "Title " + title,
// each ended by a carriage return, in UTF-8 without header. Any line end is
// read. A file whose trimmed text begins with "{" is read as the JSON form
// (read only).
//
// Sound behaviour beyond the classic program:
//   * writing replaces the file atomically (temporary file in the same
//     folder, then rename) and reports any failure;
//   * a line that holds CR or LF (a source path) is refused at writing;
//     CR, LF and TAB in a title are replaced by a space when it is set;
//   * a JSON file that does not parse fails to load; missing keys and values
//     of the wrong kind mark the document with ArgsHasBadItems;
//   * "SavedPath" is honoured only when the caller says the list comes from
//     the root relaunch (ParseArgs' trustSavedPath), never from a file;
//   * ClearRecents deletes only the ".zvn" files of the recent folder, never
//     through a symbolic link.
//
// Threads: documents are used on the event loop; RecentsDir() may also be
// called from the search thread (it is guarded).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/SearchSpec.h"

class SaveableSearchInfo;
using SaveableSearchInfoPtr = std::shared_ptr<SaveableSearchInfo>;

class SaveableSearchInfo {
 public:
  SaveableSearchInfo() = default;

  /// The document's own argument list (not a copy).
  std::vector<std::string>& Args() { return mArgs; }
  const std::vector<std::string>& Args() const { return mArgs; }
  /// Replaces the argument list (copies `lines`), sets the title and marks
  /// the list as pending (ParseArgs not yet run).
  void SetTitleAndArgs(const std::string& title, const std::vector<std::string>& lines);
  /// A new document with SetTitleAndArgs(title, lines), parsed when parseNow.
  static SaveableSearchInfoPtr CloneForResultsWin(const std::string& title, const std::vector<std::string>& lines,
                                                  bool parseNow);

  const std::string& Title() const { return mTitle; }
  /// Sets the title; CR, LF and TAB become spaces (they would split the file).
  void SetTitle(const std::string& title);
  /// ":" and "/" of the title become "_", then ".zvn" is appended.
  std::string TitleAsFilename() const;

  /// Why a saved-search file was refused.
  enum class LoadProblem { None, Missing, NotAFile, TooLarge, Unreadable, NotASavedSearch };
  /// A saved search is a few kilobytes: a larger file is refused unread.
  static constexpr int64_t kMaxFileSize = 16 * 1024 * 1024;

  /// Reads a saved-search file into this (new) document. False when the file
  /// is missing, is no regular file, is larger than kMaxFileSize, cannot be
  /// read, or does not hold a saved search (binary bytes, a JSON form that
  /// does not parse); LastLoadProblem() then says which.
  bool Load(const std::string& path);
  /// Load for a document the user opens, which a window is built from: a
  /// text whose lines before any "-" line are no places (a note, any other
  /// text file) is refused too, as not a saved search.
  bool LoadDocument(const std::string& path);
  LoadProblem LastLoadProblem() const { return mLoadProblem; }
  /// The same for a file's bytes already read; `path` is the file they came
  /// from (the title when the text names none).
  bool LoadText(std::string raw, const std::string& path);
  /// Writes the document to `path` (atomically). asDefault: the defaults
  /// form (only "NoAutoStart"). False, with the old file left in place, when
  /// anything fails (also when a line holds CR or LF); `error` gets errno.
  bool WriteTo(const std::string& path, bool asDefault, int* error = nullptr);

  /// Rebuilds the parsed view from the argument list. withTitle: a "Title"
  /// line sets the title. trustSavedPath: the list came from the root
  /// relaunch, so a "SavedPath" line is honoured (never for files).
  void ParseArgs(bool withTitle, bool trustSavedPath = false);
  /// Rebuilds the argument list from the parsed view.
  void UpdateArgs(bool asDefault, bool omitFlags);

  void IncreaseDefaultsSeed() { ++mDefaultsSeed; }
  void ResetDefaultsSeed();
  bool IsDirty() const;

  // ---- recent and default searches ----

  /// The dialogs a save may need; the window layer provides them.
  struct SaveUi {
    /// Save dialog: suggested name and initial folder in; chosen path out.
    /// False when the user cancelled.
    std::function<bool(const std::string& suggestedName, const std::string& initialFolder, std::string& chosenPath)>
        chooseFile;
    /// The auto-start question: 1 Auto Start, 2 Cancel, 3 Just Open.
    std::function<int()> askAutoStart;
    /// Shows "Save failed to: " + path.
    std::function<void(const std::string& message)> showSaveFailed;
  };
  /// Saves the document (to its file, through the Save dialog, or as the
  /// defaults). True when written (or defaults with no support folder).
  /// Synchronous form over PlanSave and FinishSave for callers that can
  /// answer at once (tools, tests); windows ask asynchronously between the
  /// two steps (ui/SaveSearchDialogs.h).
  bool DoSave(bool saveAs, bool asDefault, const SaveUi& ui, bool askAutoStart, bool& saved);

  /// The first step of a save: where it goes, or what the Save dialog needs.
  struct SavePlan {
    bool nothingToDo = false;   ///< the defaults without a support folder: done, nothing written
    bool needsChooser = false;  ///< ask for a file (then maybe the auto-start question)
    std::string target;         ///< the file to write when no dialog is needed
    std::string suggestedName;  ///< for the dialog: the title as a file name
    std::string initialFolder;  ///< for the dialog: the current file's folder, or empty
  };
  SavePlan PlanSave(bool saveAs, bool asDefault) const;
  /// The last step. `chosen`: the file the dialog gave (empty when no
  /// dialog was needed; then plan.target is written). `autoStartAnswer`: 1
  /// Auto Start, 3 Just Open, 0 not asked. True when written; false leaves
  /// the file alone and sets `failMessage` to "Save failed to: " + path.
  bool FinishSave(const SavePlan& plan, const std::string& chosen, int autoStartAnswer, bool asDefault, bool& saved,
                  std::string* failMessage = nullptr);
  /// Writes the document as a recent search and keeps the ten newest.
  void DoSaveAsRecent();
  /// The recent searches, oldest first (load: read each, keep those that load).
  static std::vector<SaveableSearchInfoPtr> AllRecentItems(bool load);
  /// The "Recent Searches" folder of the support folder, created on the
  /// first call of the run; empty when there is none.
  static std::string RecentsDir();
  /// Deletes the ".zvn" files of the recent folder (not other files, never
  /// through a symbolic link).
  static void ClearRecents();
  /// The default search file: support folder + "/Default.zvn"; empty without folder.
  static std::string DefaultSearchPath();
  /// Deletes the default search file (Reset Preferences): in the support
  /// folder held open through real folders only, and for the root copy as
  /// the invoking user in a folder of that user's. Returns 0 or the errno
  /// (ENOENT: no support folder or no such file).
  static int RemoveDefaultSearch();
  /// At most this many recent searches are kept.
  static constexpr int kMaxRecents = 10;
  /// Forgets the recent-folder lookup (tests that change the support folder).
  static void ResetRecentsDirForTesting();

  // ---- fields (the parsed view and flags) ----
  /// The file the document came from or was saved to; empty for none.
  std::string SavedSearchFile;
  bool SavedAutoStart = false;
  bool ArgsAutoSave = false;
  SearchSpecList ArgsSearchSpecs;
  std::vector<std::string> ArgsSearchPaths;
  bool ArgsHasBadItems = false;
  bool ArgsNoAutoStart = false;
  bool ArgsRunAsRoot = false;
  std::string ArgsSavedPath;

 private:
  bool convertJson(const std::string& text);

  std::vector<std::string> mArgs;
  int32_t mDefaultsSeed = 0;
  std::string mTitle;
  bool mNeedsParsing = false;
  bool mLoadBadItems = false;  // the file itself was damaged (JSON keys/kinds)
  LoadProblem mLoadProblem = LoadProblem::None;
};
