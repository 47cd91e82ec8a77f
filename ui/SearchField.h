#pragma once
// SearchField — the search field: a line edit with a leading search button
// that opens the field's search menu, a clear button, recent searches, and
// the editing events an owner needs (started, changed, ended, focus, Tab
// moves). MySearchFieldCocoa.h holds the results window's filter field on it.
//
// The search menu is kept as a template: a list of items (title, tag,
// enabled, checked, separator). Every change builds a new list and installs
// it; the menu shown on the search button is built from the template when it
// opens. Items made for the owner are numbered 1..n by SetMenu; choosing one
// emits MenuAction with its tag. Four special tags build the recent-searches
// section: 1000 its title (shown only while recents exist), 1001 the place of
// the recent strings, 1002 the clear item (only while recents exist), 1003
// the "No Recent Searches" item (only while none exist).
//
// Action (the search): emitted on Return, when the clear button empties the
// field, and while typing: at once with SendSearchStringImmediately, after a
// short pause otherwise; never while typing with SendWholeSearchString.
//
// Pasted or dropped text never brings CR, LF or TAB into the field: they
// become spaces by the rule criteria use (SearchSpec::WithoutLineBreakers).
//
// GUI thread only.
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QTimer;

class SearchField : public QLineEdit {
  Q_OBJECT
 public:
  struct MenuItem {
    QString title;
    int tag = 0;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
  };
  static constexpr int kRecentsTitleTag = 1000;
  static constexpr int kRecentsPlaceholderTag = 1001;
  static constexpr int kRecentsClearTag = 1002;
  static constexpr int kNoRecentsTag = 1003;

  explicit SearchField(QWidget* parent = nullptr);
  ~SearchField() override;

  // ---- editing and focus
  /// True from the moment the field gains the keyboard focus until it loses it.
  bool HasFocus() const { return mHasFocus; }
  /// Gives the field the keyboard focus; emits GotFocus when it got it.
  void SetFocus();
  void SelectAll();
  void SelectEndOfLine();
  void SetSelection(int start, int length);
  /// Emits Action, as the search button's click would.
  void Search();

  QString PlaceholderText() const { return placeholderText(); }
  void SetPlaceholderText(const QString& text) { setPlaceholderText(text); }
  bool SendSearchStringImmediately = false;
  bool SendWholeSearchString = false;

  // ---- search menu
  void AddMenuItem(const QString& text, int tag);
  /// Installs the items as they are.
  void SetMenuItems(const std::vector<MenuItem>& items);
  /// Makes the items owner items numbered 1..n (any tag they had is replaced).
  void SetMenu(std::vector<MenuItem> items);
  void ClearMenu() { SetMenuItems({}); }
  /// The six items of the recent-searches section.
  static std::vector<MenuItem> MakeRecentSearchesMenuItems();
  /// True puts the recents section in front of the menu; false drops every
  /// item with a special tag.
  void ShowRecentSearches(bool show);
  bool ShowMenu() const { return mHasTemplate; }
  void SetShowMenu(bool show);
  /// The installed template (empty without one).
  const std::vector<MenuItem>& MenuTemplate() const { return mTemplate; }
  /// Chooses the template item with this tag as the user would (tests, keys).
  void ChooseMenuItem(int tag);

  // ---- recent searches
  QString RecentsAutosaveName() const { return mAutosaveName; }
  /// Names the preference key under which the recent strings are kept, and
  /// loads them.
  void SetRecentsAutosaveName(const QString& name);
  QStringList RecentSearches() const { return mRecents; }
  int MaxRecentSearches() const { return mMaxRecents; }
  void SetMaxRecentSearches(int n);
  static QString RecentSearchesLocalizedText(const QString& language = QString());
  static QString NoRecentSearchesLocalizedText(const QString& language = QString());

  /// Replaces CR, LF and TAB by spaces, by the criteria's rule.
  static QString WithoutLineBreakers(const QString& text);

 signals:
  void Action();
  void EditStarted();
  void TextChanged();
  void EditEnded();
  void GotFocus();
  void LostFocus();
  /// Tab (true) or Shift-Tab (false) in the field; the focus moves after it.
  void MoveFocus(bool forward);
  void MenuAction(int tag);

 protected:
  /// True refuses to begin editing (typing, pasting, dropping).
  virtual bool EditPrevent() { return false; }
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  void dropEvent(QDropEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void onTextEdited(const QString& text);
  void showSearchMenu();
  void addRecent(const QString& text);
  void saveRecents();

  QAction* mSearchAction = nullptr;
  QTimer* mActionDelay = nullptr;
  std::vector<MenuItem> mTemplate;
  bool mHasTemplate = false;
  bool mHasFocus = false;
  bool mEditing = false;
  QString mAutosaveName;
  QStringList mRecents;
  int mMaxRecents = 10;
};
