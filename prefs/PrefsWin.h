#pragma once
// PrefsWin: the preferences window. From top to bottom: the hot-key pane,
// the appearance of the results lists (font, font size, row height, the
// colour of intermediate folders, Reset Fonts), the check boxes of the
// results and application options, and the Special Folders and Reset All
// buttons.
//
// Every control writes its preference key into App::Prefs() the moment it
// changes; there is no OK step. Filling the controls from the store sets
// mSuppressUpdates, so the handlers (which a change made by code reaches as
// well) store nothing and notify nobody meanwhile. The list appearance, the
// size unit and the two resets make every open find and results window
// apply the preferences again (through the window applier the application
// registers, see Services).
//
// One window at most: Instance() answers the open one or builds a new one,
// invisible; ShowInstance() (the application's Preferences command) shows it
// and brings it to the front. Closing the window deletes it; the next
// command builds it afresh.
//
// GUI thread only.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>
#include <functional>

#include "prefs/ColorSwatch.h"

class FlowPushButton;
class HotkeyRecorder;
namespace NumberEdit {
class NumberEdit;
}

class PrefsWin : public QWidget {
  Q_OBJECT
 public:
  /// What the window needs of its sibling layers; the application sets these
  /// at start. Unset members answer neutrally (no update checker, no window
  /// is told anything).
  struct Services {
    /// The update checker is available (the two update boxes are shown).
    std::function<bool()> updaterAvailable;
    /// Makes one top-level window apply the display preferences again when
    /// it is a find or results window; any other window is left alone.
    std::function<void(QWidget*)> applyPrefsToWindow;
  };
  static Services& Hooks();

  /// The open preferences window, or a new one (built, not shown).
  static PrefsWin* Instance();
  /// The Preferences command: the one window, shown and in front.
  static PrefsWin* ShowInstance();
  /// The open window, or null.
  static PrefsWin* Existing();

  /// The designed size (the least the window takes), and how much shorter
  /// it is without the update rows.
  static constexpr int kWidth = 478;
  static constexpr int kHeight = 598;
  static constexpr int kUpdateRowsHeight = 50;

  /// File > Close while this window is in front: closes it; true (handled).
  bool FileClose();

  // Filling and notifying.
  void setup();
  void setupFromPrefs();
  void updateOtherWindows();
  void updateOwnPrefs() {}

  /// The installed font families offered by the font pop-up, as it lists
  /// them after "System" and the separator: italic faces left out, sorted.
  static QStringList FontChoices(const QStringList& families);

  bool mSuppressUpdates = false;
  bool mReenableSparkle = false;

  // The controls, in the order they are made.
  QCheckBox* calculateBundleSizesChk = nullptr;
  QCheckBox* sparkleCheck = nullptr;
  QCheckBox* unitsCheck = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  NumberEdit::NumberEdit* listSizeEdit = nullptr;
  QLabel* Label5 = nullptr;
  QComboBox* listFontPopup = nullptr;
  QLabel* Label6 = nullptr;
  NumberEdit::NumberEdit* listHeightEdit = nullptr;
  QLabel* Label8 = nullptr;
  ColorSwatch* listIntermediateColorCanvas = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label9 = nullptr;
  FlowPushButton* resetFontsButton = nullptr;
  FlowPushButton* resetAllButton = nullptr;
  HotkeyRecorder* HotkeyRecorder1 = nullptr;
  QCheckBox* restoreVisibilityChoicesChk = nullptr;
  QCheckBox* quitCheck = nullptr;
  QCheckBox* rememberRecentsChk = nullptr;
  QCheckBox* expandAllInitiallyChk = nullptr;
  FlowPushButton* specialVolsBut = nullptr;
  QCheckBox* sparkleCheckBetas = nullptr;

  // The handlers (public so tests can drive them the way a click does).
  void calculateBundleSizesChk_Action();
  void sparkleCheck_Action();
  void unitsCheck_Action();
  void listSizeEdit_ValueChanged(int value);
  void listFontPopup_Change();
  void listHeightEdit_ValueChanged(int value);
  bool listIntermediateColorCanvas_MouseDown(int x, int y);
  void resetFontsButton_Action();
  void resetAllButton_Action();
  void restoreVisibilityChoicesChk_Action();
  void quitCheck_Action();
  void rememberRecentsChk_Action();
  void expandAllInitiallyChk_Action();
  void specialVolsBut_Action();
  void sparkleCheckBetas_Action();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  PrefsWin();
  void CreateControls();
  void Event_Open();
  void Event_Close();
  /// Sizes the window to its content within the screen's room (see
  /// CreateControls); the bottom row keeps its distance to the bottom edge.
  void fitToContent();

  bool mOpened = false;
  bool mClosed = false;
  bool mFittedFramed = false;
  QWidget* mContent = nullptr;
  QScrollArea* mScroller = nullptr;
  QLayout* mBottomRow = nullptr;
};
