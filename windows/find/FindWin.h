#pragma once
// FindWin — the find window: where the user describes a search, chooses
// where to search, starts, watches and stops it, and receives its end.
//
// Layout, top to bottom: "Find Items" with the where pop-up and "whose"; the
// criteria rows (CriteriaRows); the button line with the busy indicator, the
// counter ("Items Found:" N / M) and the Find button (Find, Find All with
// Alt held or the preference "AlwaysFindAll", Stop while a search runs); a
// separator; the status line ("Searching:" target, "Found:" item), which
// shows the help text of the rows while no search runs (after a search that
// passed over folders it could not read: how many, until the next search
// or a change by the user).
//
// The where pop-up: "on all disks", "on local disks", "on network volumes",
// "in Finder selection" (the clipboard's file URIs stand in for the file
// manager's selection), the folder row ("inside folder...", then "inside: "
// and the chosen folders), a separator, then one row per volume ("on " +
// name, " (slow)" or " (forced slow)"). Its indexes are a file format (a
// saved search stores a fixed row as "#" + index). Folders and volumes may
// be dropped on it (a list of URLs); Shift or Alt adds them to the choice.
//
// A search. Find exports the window into its document, files a copy among
// the recent searches, picks the sources (SourceChoice for the fixed rows),
// makes a FindResults and a FindSearchRun (the sink and status mailbox) and
// a SearchTask, and starts it. The search thread never touches the window:
// matches go into the result set, status values into the mailbox, and a
// queued call shows them (FindSearchRun.h). Each search has a generation
// number; a late call of an older search changes nothing. Stop asks the task
// to stop (its results are still shown); closing the window cancels it
// (Stop(true), the sink closed, the task dropped: nothing more follows).
//
// The end. The task's finishing step reaches SearchFinished on the event
// loop: nothing found posts a notification (FindServices::Notify) or beeps;
// otherwise the counts are compared with "Results Limit" (default 20000) and
// "Results Limit Network" (1000), and when one is exceeded a window-modal
// question ("Show All", "Cancel", "Show only N") is asked through UI::Show;
// closing the window while it waits counts as Cancel; "Show only N" cuts the
// set on a pool thread ("zv-results-cut") before it goes on. Then the items
// go to the "Pass Results" application or to a new results window
// (FindServices::OpenResults) with a copy of the document. A result set
// dropped by the window (a search cancelled, Cancel at the question, the
// window closing meanwhile) is let go of on a pool thread (FindSearchRun.h,
// ReleaseInBackground).
//
// Documents. The window's SaveableSearchInfo is written from the window by
// Export; Save, Save As and Save As Defaults ask for a file and the
// auto-start answer asynchronously, then write; DoFindFromSavedInfo restores
// a saved search and arms its automatic start for the next loop turn (a long
// document's rows are made over several turns: the start waits for the
// last one, Find stays disabled until then, and an export meanwhile writes
// the rows still to come as the document gave them). A
// search that asks for root rights never elevates by itself: the window
// shows it, not started, and asks before the relaunch as root (Find All).
// Where no root copy can be started (a pure Wayland session), the button
// reads "Find All unavailable" whenever it would mean Find All.
//
// Where each part lives: the class's member functions are in files by
// topic. FindWin.cpp: creation, the controls and timers, the window list
// and the application's opener, activation, closing, keys, placement.
// FindWinWhere.cpp: the where pop-up, its drops, the places a search goes
// through. FindWinSearch.cpp: the Find button, a search's start, its status
// line and counter, the state of the controls. FindWinSearchEnd.cpp: a
// search's end, the limits question, the hand-over. FindWinDocuments.cpp:
// the document's export, titles, saving, the File menu, restoring.
// FindWinInternal.h: the few helpers they share.
//
// GUI thread only, except VolsListHasChanged (any thread).
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TestPeer.h"
#include "search/SaveableSearchInfo.h"
#include "search/SearchSourcesGroup.h"
#include "windows/find/FindSearchRun.h"

class AddChoiceButton;
class FindCriteriaRows;
class FindResults;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class SearchTask;

class FindWin : public QWidget {
  Q_OBJECT
 public:
  /// Makes a find window, hidden (its creator shows it). It deletes itself
  /// when closed.
  explicit FindWin(QWidget* parent = nullptr);
  ~FindWin() override;

  /// Every open find window, in the order of their last activation (the
  /// rearmost first).
  static std::vector<FindWin*> OpenWindows();
  /// Registers the find windows with the application: the opener of find
  /// windows (the first window, File > New Find Window, opened documents)
  /// and the volume-list hook. The application calls it once at start.
  static void RegisterWithApp();
  /// The volume list or the special folders changed: every find window
  /// rebuilds its where pop-up on the event loop. Any thread.
  static void VolsListHasChanged();

  /// The window's title without the edited mark's placeholder.
  QString Title() const;

  /// True while the user has entered nothing in this window.
  bool IsVirgin() const { return !mUserEnteredData; }
  /// Prepares an untouched window for reuse: a fresh empty document; a
  /// pending automatic start is cancelled.
  void Reset();
  bool UserEnteredData() const { return mUserEnteredData; }
  void SetUserEnteredData(bool on);

  /// Restores a saved search (see the file's opening note).
  void DoFindFromSavedInfo(SaveableSearchInfoPtr doc, bool clearModified, bool forceStart, bool asTemplate);
  /// The window's own document, freshly exported.
  SaveableSearchInfoPtr CurrentSearchInfo();
  /// The document's file ("" none).
  std::string SavedSearchFile() const;
  /// Re-applies the font preferences.
  void CheckPrefsChanges();

  /// Whether a search runs.
  bool Searching() const { return mTask != nullptr; }
  /// Presses Find (or Stop).
  void PushFindButton();
  /// The criteria of the rows. Not quiet: the usable rows' criteria, or
  /// false after a message ("A search criteria is not valid." at the first
  /// invalid row, "The search criteria is not valid." when every row is
  /// empty). Quiet: one criterion per row, usable or not, always true.
  bool GetSearchSpecs(SearchSpecList& specs, bool quiet);

  // File menu
  void FileSave() { doSave(false, false); }
  void FileSaveAs() { doSave(true, false); }
  void FileSaveAsDefaults() { doSave(false, true); }
  /// Whether "Save As Defaults" may be chosen (the document differs from
  /// the saved defaults).
  bool CanSaveAsDefaults() const { return mDoc && mDoc->IsDirty(); }
  /// Whether the window enables a menu item ("FileClose", "FileSave",
  /// "FileSaveAs", "FileSaveAsDefaults", "FindAddChoice",
  /// "FindRemoveChoice"); false for items it does not handle.
  bool MenuItemEnabled(const QString& name) const;
  /// Runs the window's handler of a menu item; false when the window has
  /// none for it (the application's handler then runs).
  bool HandleMenuItem(const QString& name);

  // Controls (tests and the application)
  QComboBox* wherePop() const { return mWherePop; }
  QPushButton* findBut() const { return mFindBut; }
  QLabel* counterTxt() const { return mCounterTxt; }
  QLabel* itemsFoundTxt() const { return mItemsFoundTxt; }
  QLabel* currentTargetTxt() const { return mCurrentTargetTxt; }
  QLabel* foundItemTxt() const { return mFoundItemTxt; }
  FindCriteriaRows* rows() const { return mRows; }
  AddChoiceButton* addChoiceBut() const { return mAddChoiceBut; }
  QLabel* helpLbl() const { return mHelpLbl; }
  /// Makes a group of folders the where choice (with `addToCurrent`, the
  /// current choice is added after them).
  void SetWhereFolder(SearchSourcesGroup group, bool addToCurrent);
  /// Drops file paths on the where pop-up, as a drag would.
  void DropOnWherePop(const std::vector<std::string>& paths, bool addToCurrent);

 signals:
  /// A search has started / has ended (after its results were handed on).
  void searchStarted();
  void searchEnded();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend struct TestPeer<FindWin>;
  void createControls();
  void setup();

  // where pop-up
  void rebuildWhereMenu();
  void wherePopSelected(int row);
  std::optional<std::vector<std::string>> chosenSourceVolumes();
  std::vector<std::string> fallbackSources();

  // starting and stopping
  void findButAction();
  void updateFindButton();
  /// The button means Find All, but no root copy can be started here.
  bool findAllUnavailable() const;
  /// A search that asks for root rights: the window asks first; yes runs
  /// the relaunch with `lines` (or, without, the Find All step).
  void askToRunAsRoot(std::optional<std::vector<std::string>> lines);
  void doFind(bool asRoot);
  void performFind();
  void stopAll();

  // progress
  void statusTick(int generation, const std::optional<FindStatus>& status, int64_t examined);
  void updateFindStatusSafe(int32_t count, const std::string& target, bool fast, const std::string& item,
                            int32_t changes);
  void updateControlsState();
  /// Shows the busy bar and the count as the search's state asks, as far as
  /// the line under the rows has room for them (see the definition).
  void fitCountLine();
  /// fitCountLine where the line no longer fits (a count grown longer).
  void fitCountLineIfOver();
  /// The last row of a document is made: the controls, and a start that waited.
  void rowsBuilt();
  void keepAddAndFindLast();

  // the end
  void searchFinished(int generation, bool stopped);
  void handOver(std::shared_ptr<FindResults> results);
  void showOnly(std::shared_ptr<FindResults> results, int64_t count);
  void nothingFound();

  // documents
  bool exportDoc(bool strict);
  /// The search's title as the document keeps it (a file's name, the
  /// criteria's text as typed), or with `shown` as a window shows it.
  QString makeTitle(bool fromCriteria, bool shown = false) const;
  /// Titles the window with a title as it is shown.
  void setTitle(const QString& title);
  void doSave(bool saveAs, bool asDefaults);
  void finishSave(bool saveAs, bool asDefaults, const std::string& chosen, int autoStartAnswer);
  bool rebuildUI(const std::vector<std::string>& paths, const SearchSpecList& specs);
  void restoreRest(bool clearModified, bool forceStart, bool asTemplate);
  void showMessage(const QString& message, const QString& explanation = QString());
  void showHelp();

  // placement
  void updatePrefs(bool force);
  void noteActivated();

  // ---- state
  SaveableSearchInfoPtr mDoc;
  std::shared_ptr<SearchTask> mTask;
  std::shared_ptr<FindSearchRun> mRun;
  std::shared_ptr<FindResults> mLastResults;
  int mGeneration = 0;
  QStringList mFindButCaptions;
  bool mClosing = false;
  bool mFindButIsStop = false;
  bool mFindAsRoot = false;
  bool mFindStartTimerAsRoot = false;
  bool mStartWhenBuilt = false;  // an automatic start waits for the document's last row
  bool mUserEnteredData = false;
  bool mSuppressControlsUpdates = false;
  bool mInitialSetup = true;
  bool mIgnoreEvents = false;
  bool mWhereDropUsable = false;  // the drag over the where pop-up carries places to search
  bool mShowLastCount = false;
  bool mLastFindInProgress = false;
  bool mIsFront = false;
  bool mCheckedOnScreen = false;  // the first activation's screen check ran
  // The standing "Many items found" question and the results it is about.
  QPointer<QMessageBox> mManyItemsBox;
  std::pair<std::shared_ptr<FindResults>, int64_t> mManyItemsPending;
  int mFirstVolIdx = 0;
  int32_t mVolsSeed = 0;
  int64_t mFindTotalCount = 0;
  int64_t mFoldersNotRead = 0;                     // by the last search; shown in the help line's place while > 0
  std::optional<SearchSourcesGroup> mFolderGroup;  // the folder row's tag
  // Where the folder chooser stood when a folder was last chosen in it, by
  // any find window of this run; empty before (it then opens in the home
  // folder). GUI thread only.
  static QString sFolderChooserPlace;

  // ---- controls
  QLabel* mFindItemsLbl = nullptr;
  QComboBox* mWherePop = nullptr;
  QLabel* mWhoseLbl = nullptr;
  FindCriteriaRows* mRows = nullptr;
  AddChoiceButton* mAddChoiceBut = nullptr;
  QProgressBar* mBusy = nullptr;
  QLabel* mItemsFoundTxt = nullptr;
  QLabel* mCounterTxt = nullptr;
  QPushButton* mFindBut = nullptr;
  int mFindButWidth = 0;  // its widest caption's
  QHBoxLayout* mCountLine = nullptr;
  QStackedWidget* mStatusStack = nullptr;
  QLabel* mSearchingTxt1 = nullptr;
  QLabel* mCurrentTargetTxt = nullptr;
  QLabel* mChangeCntTxt = nullptr;
  QLabel* mSearchingTxt2 = nullptr;
  QLabel* mFoundItemTxt = nullptr;
  QLabel* mHelpLbl = nullptr;

  // ---- timers (single-shot ones are armed with start())
  QTimer mUIrefreshTimer;
  QTimer mFindStartTimer;
  QTimer mWhereRefreshTimer;
  QTimer mPushFindButTimer;
};
