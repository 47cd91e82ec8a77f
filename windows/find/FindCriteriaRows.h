#pragma once
// FindCriteriaRows — the criteria rows of the find window: any number of
// rows of subject, verb and value, added and removed by the user, scrolled
// when the window is shorter than they need, turned into criteria and
// rebuilt from a saved search.
//
// A row (Row) is the struct of its eleven controls, made by one factory
// (makeRow) inside the row's own box widget: the row container (a
// FlowLayouter that re-flows the row), the
// remove button, the subject and verb pop-ups, and the value controls that
// share one place after the verb — text field, label pop-up, count field with
// its unit pop-up, application button, date picker — plus the file-drop
// helper over whichever of them shows. At most one kind of value control is
// visible (Row::kind). The rows live in a vector, numbered 0.. without gaps;
// a handler finds its row by the control that raised the event.
//
// Geometry: rows lie Pitch() pixels apart (32 at the designed font; more
// where the font's line and a control's frame need more than the designed
// 24 pixels, taken from the fonts when the rows are made) inside a content
// widget that scrolls
// under a scroll bar at the window's right edge. The content holds bands of
// up to kBandRows rows each, a band holds the rows' boxes, a box its row's
// controls: what the toolkit walks when a control shows, when the pointer's
// widget is looked for or when the rows paint is a few bands and the rows of
// one, however many rows there are. A row is made in its box while the box
// is hidden and the box shows once. The window's maximum
// height is always the height at which every row shows: adding a row raises
// it by the pitch and grows the window (smoothly when the preference "Animations"
// is on and the window is visible) when the window was at full height and
// the screen has room; removing one lowers it by the pitch and shrinks a window
// that would be taller than that.
//
// Subjects: a row's subject pop-up lists the catalogue without the subjects
// other rows use (the reusable ones excepted) and without the expert-only
// ones unless "Mode.Expert" is on or Alt is held as the menu opens (a row's
// own subject is always listed). The add-row button offers the subjects a
// new row may still take, with the same expert rule; Ctrl adds a row at once.
//
// Re-entry: SuppressUpdates() is a nesting counter, raised around every
// change the code makes to row controls (Suppress guard); while it is above
// 0 the subject and verb changes do nothing and the window's control update
// returns at once. It starts at 1 and Setup lowers it.
//
// A long document: SetCriteria makes the first kFirstRows rows at once and
// the others in slices on later turns of the event loop (Building() until
// the last is made, then built()). Meanwhile the rows not made yet are
// criteria of the document all the same (PendingCriteria); rows are neither
// added nor removed by the user, nothing moves the focus, and SetCriteria
// again or the window's closing drops what is still to come. The window
// starts no search until built() and does its control update once, then.
//
// Work per row is the row's own: its controls get the window's fonts, its
// widths are fitted, its subjects listed against one short list of taken
// subjects (never a pass over every row per row).
//
// The window's control update (FindWin::updateControlsState) calls
// UpdateRows, GetSearchDesc, SetRowInvalid, ChoiceEnable and UpdateScrollbar;
// the rows ask for it through controlsUpdateNeeded.
//
// Where each part lives: the class's member functions are in files by
// topic. FindCriteriaRows.cpp: the row factory, the rows' places and widths,
// scrolling, the focused row's help. FindCriteriaRowsEngine.cpp: set-up,
// adding and removing rows, a row's subject and verbs, the subject lists
// brought up to date, focus and enabling. FindCriteriaRowsSubjects.cpp: the
// subject pop-ups and the add-row menu. FindCriteriaRowsValues.cpp: the
// value control, help text and drop kind of a verb.
// FindCriteriaRowsCriteria.cpp: rows to criteria and descriptions.
// FindCriteriaRowsRestore.cpp: rows from a saved search, a long one over
// several turns. FindCriteriaRowsInternal.h: the few helpers they share.
//
// GUI thread only.
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QPoint>
#include <memory>
#include <utility>
#include <vector>

#include "core/TestPeer.h"
#include "search/SearchCriteria.h"
#include "ui/BetterEditField.h"
#include "windows/find/CriteriaRows.h"

class CustomButton;
class EinhugurDatePicker;
class FileButton;
class FileDropEditFieldHelper;
class FlowBetterPopupMenu;
class FlowLayouter;
class FlowPopupMenu;
class QMenu;
class QScrollBar;
class QWheelEvent;
class RemappingFlowPopupMenu;

class FindCriteriaRows : public CriteriaRows {
  Q_OBJECT
 public:
  using Item = SearchCriteria::Item;

  /// Which value control a row shows.
  enum class ValueKind { None, Text, Count, Date, Popup, App };

  struct Row {
    QWidget* box = nullptr;  ///< the row's own widget, in a band; its controls lie in it
    FlowLayouter* layouter = nullptr;
    CustomButton* removeBut = nullptr;
    FlowBetterPopupMenu* subjPop = nullptr;
    RemappingFlowPopupMenu* verbPop = nullptr;
    BetterEditField* objText = nullptr;
    FlowPopupMenu* objPopup = nullptr;
    BetterEditField* objNum = nullptr;
    FlowPopupMenu* objTimeUnit = nullptr;
    FileButton* objFileBut = nullptr;
    EinhugurDatePicker* objDate = nullptr;  ///< made when the row first shows a date
    FileDropEditFieldHelper* dropHelper = nullptr;

    const Item* item = nullptr;               ///< the row's subject
    std::vector<const Item*> currentChoices;  ///< what its subject pop-up may list
    std::vector<const Item*> listed;          ///< what its subject pop-up lists now
    ValueKind kind = ValueKind::None;
    QString help;          ///< the row's help text
    bool damaged = false;  ///< a restored value that could not be shown (until the user edits it)
    /// The controls' lefts and widths as laid out for their texts: where the
    /// row is narrower, its pop-ups give way from these; and those giveWay
    /// gave them last (a control that no longer stands there was laid out
    /// anew).
    std::vector<std::pair<QWidget*, QPoint>> laidOut, given;
  };

  /// Row pitch and the designed height of the rows area with one row.
  static constexpr int kPitch = 32;
  static constexpr int kOneRowHeight = 40;
  /// The same at the rows' fonts: the designed values, or more where the
  /// row controls need more height than designed.
  int Pitch() const { return mPitch; }
  int OneRowHeight() const { return mOneRowHeight; }
  /// The most rows a band holds.
  static constexpr int kBandRows = 64;

  explicit FindCriteriaRows(QWidget* parent = nullptr);
  ~FindCriteriaRows() override;

  // ---- CriteriaRows
  int ChoiceMaxIdx() const override { return int(mRows.size()) - 1; }
  bool GetSearchDesc(int row, SearchSpecPtr& spec, bool& invalid) const override;
  void SetCriteria(const SearchSpecList& specs) override;
  std::string DescribeCriteria(bool allRows, bool parenthesised) const override;
  std::string FirstSubjectName() const override;
  void ChoiceEnable(int row, bool enable) override;
  void SetRowInvalid(int row, bool invalid) override;
  void SetObjFocus(int row) override;
  int LastFocusIdx() const override { return mLastFocusIdx; }
  QString HelpText() const override { return mHelp; }

  // ---- the row engine
  /// The window's set-up: the full height is the window's height now; the
  /// reusable subjects; row 0 set up with the catalogue's first subject.
  void Setup();
  /// Adds a row after the last (nullptr: the previous row's subject when it
  /// may repeat, else the catalogue's first).
  void ChoiceAdd(const Item* item);
  /// Removes a row (nothing with a single row). `byUser`: the window counts
  /// as changed, is updated, and the focus follows.
  void ChoiceRemove(int row, bool byUser);
  /// Gives a row its subject (nullptr as for ChoiceAdd), verbs and default verb.
  void ChoiceSetup(int row, const Item* item);
  /// Refreshes a row's remove button and subject list; false when its
  /// subject is no longer listed.
  bool ChoiceUpdate(int row);
  /// ChoiceUpdate of every row; rows that fail are removed, the highest first.
  void UpdateRows();
  /// Whether the row's text, date or count field holds the window's focus.
  bool ChoiceHasFocus(int row) const;
  /// The row of a control (any of its controls or their inner parts); -1.
  int RowOf(const QWidget* control) const;
  /// Enables the add-row button's commands (the window: no search runs).
  void SetAddEnabled(bool on) { mAddEnabled = on; }
  /// The Find menu's "FindAddChoice": adds a row; false when not allowed.
  bool FindAddChoice();
  /// The Find menu's "FindRemoveChoice": removes the row holding the focus.
  bool FindRemoveChoice();
  bool CanRemoveFocusedChoice() const;
  /// The window is closing: focus requests do nothing; rows of a document
  /// still to be made are not made.
  void SetClosing(bool on);

  // ---- a long document's rows (see the file comment)
  /// Whether rows of a document are still to be made.
  bool Building() const { return mPendingNext < mPending.size(); }
  /// The criteria of the rows still to be made, in order (nullptr for a
  /// damaged one, as SetCriteria got them).
  SearchSpecList PendingCriteria() const;
  /// Rows made at once by SetCriteria; then at most kSliceRows per turn of
  /// the event loop, each turn ending after kSliceMs.
  static constexpr size_t kFirstRows = 16;
  static constexpr int kSliceRows = 64;
  static constexpr int kSliceMs = 16;

  // ---- subjects
  /// The subjects a further row may take.
  std::vector<SearchCriteria::Subjects> AvailableSubjects() const;
  /// Refills the row's subject pop-up; true when its subject is listed (and selected).
  bool UpdateSubjectPopup(int row, bool withExpert);
  /// The subject pop-up is about to open (Alt lists the expert subjects).
  void SubjectPopupOpening(int row, Qt::KeyboardModifiers modifiers);
  /// Applies the subject selected in the row's subject pop-up.
  void ChoiceSubjChanged(int row);
  /// The add-row menu for these modifiers (caller owns it); each action's
  /// data is a subject number.
  QMenu* MakeAddMenu(Qt::KeyboardModifiers modifiers) const;
  /// The add-row button: Ctrl adds a row at once, otherwise the menu opens
  /// (at the pointer, or below the button's left part when the pointer is
  /// elsewhere).
  void HandleAddButtonPressed(QWidget* button, Qt::KeyboardModifiers modifiers);

  // ---- verbs and values
  /// Shows the value control of the row's subject and verb, its help text
  /// and drop kind.
  void ChoiceVerbChanged(int row);

  // ---- scrolling and the help line
  void UpdateScrollbar();
  /// A value control of the row got the focus: scroll it into view, show its help.
  void GotInputFocus(int row);
  /// Shows a row's help (negative: the remembered row); nothing for a row that is gone.
  void UpdateHelpLabel(int row);
  QScrollBar* scrollBar() const { return mScrollBar; }
  int ScrollPos() const { return mScrollPos; }
  /// The window height at which every row shows.
  int MaxHeight() const { return mMaxHeight; }

  // ---- re-entry counter
  int SuppressUpdates() const { return mSuppressUpdates; }
  class Suppress {
   public:
    explicit Suppress(FindCriteriaRows* rows) : mRows(rows) { ++mRows->mSuppressUpdates; }
    ~Suppress() { --mRows->mSuppressUpdates; }
    Suppress(const Suppress&) = delete;
    Suppress& operator=(const Suppress&) = delete;

   private:
    FindCriteriaRows* mRows;
  };

  // ---- access (the window and tests)
  const Row& row(int r) const { return *mRows.at(size_t(r)); }
  /// The text field of a row.
  BetterEditField* objText(int r = 0) const;
  /// The last row's last control that can take the focus: the window's add
  /// button and Find come after it in the Tab order.
  QWidget* LastTabStop() const;
  /// The subjects in use, one per row (a bag).
  const std::vector<const Item*>& UsedChoices() const { return mUsedChoices; }

 signals:
  /// The rows ask the window to recompute its controls.
  void controlsUpdateNeeded();
  /// The window counts as changed by the user (no control update).
  void userEntered();
  /// The help line's text changed (HelpText).
  void helpChanged();
  /// The last row of a document SetCriteria began is made (or the document
  /// was replaced by an empty one while its rows were being made).
  void built();
  /// The user added a row (not a row of a document being made).
  void rowAdded();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend struct TestPeer<FindCriteriaRows>;
  std::unique_ptr<Row> makeRow();
  EinhugurDatePicker* dateOf(Row& row);
  QWidget* bandForNewRow();
  int rowTop(int row) const;
  const QString& subjectFlowText() const;
  const QString& verbFlowText() const;
  static std::vector<QWidget*> controlsOf(const Row& row);
  void placeRow(Row& row, int index, bool flow);
  void fitWidth(Row& row);
  static void noteLaidOut(Row& row);
  void countBack(Row& row);
  void giveWay(Row& row, int right);
  void layoutWidths();
  std::vector<const Item*> takenSubjects() const;
  bool choiceUpdate(int row, const std::vector<const Item*>& taken);
  void fillRow(int row, const SearchSpecPtr& spec);
  void buildSlice();
  void stopBuilding();
  void updateContentGeometry();
  void destroyRow(Row& row);
  void valueChanged(Row* row);
  void setScrollValue(int value);
  bool wheel(QWheelEvent* event);
  void fitHeightsToFonts(Row& row);
  int indexOf(const Row* row) const;
  void fillLabels(Row& row);
  void putObject(Row& row, const SearchSpec& spec);
  bool animations() const;
  QWidget* win() const { return window(); }

  QWidget* mContent = nullptr;
  struct Band {
    QWidget* widget;
    int rows;
  };
  std::vector<Band> mBands;                         // in the order of their rows
  mutable QString mSubjectFlowText, mVerbFlowText;  // what the subject and verb pop-ups measure, made once
  QScrollBar* mScrollBar = nullptr;
  std::vector<std::unique_ptr<Row>> mRows;
  std::vector<const Item*> mUsedChoices;
  std::vector<SearchCriteria::Subjects> mReusable;
  int mSuppressUpdates = 1;
  int mLastFocusIdx = 0;
  int mLastChoiceIdx = 0;
  int mScrollPos = 0;
  int mMaxHeight = 0;
  int mCtrlHeight = 24;   // the row's pop-ups and application button
  int mFieldHeight = 22;  // its text, count and date fields
  int mNumWidth = 32;     // its count field
  int mPitch = kPitch;
  int mOneRowHeight = kOneRowHeight;
  QString mHelp;
  bool mAddEnabled = true;
  bool mClosing = false;
  bool mQuietRows = false;  // rows made by a later slice move no focus and no scroll bar
  SearchSpecList mPending;  // the document SetCriteria is making rows of
  size_t mPendingNext = 0;  // its first spec without a row
  QTimer mBuildTimer;
  QPointer<QMenu> mAddMenu;
};
