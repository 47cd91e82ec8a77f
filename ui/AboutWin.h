#pragma once
// AboutWin — the About box: the application icon, name and version, the
// people thanked, what the program is made with, and a link to its web page.
// One instance at a time: Instance() returns the open window or makes a new
// one (shown at once); ShowInstance() also brings it to the front. Closing
// it ends the instance; the next request builds it afresh. 294 x 440 at the
// designed font; its texts follow the application font (the small ones
// scaled, UITools::ScaledToFont) and the box grows to hold them.
//
// GUI thread only.
#include <QWidget>

class QLabel;
class ShowURLText;

class AboutWin : public QWidget {
  Q_OBJECT
 public:
  static AboutWin* Instance();
  /// The About command: the one window, shown and brought to the front.
  static void ShowInstance();
  /// Closes the window; true (handled).
  bool FileClose();

  QLabel* credits = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* versionLbl = nullptr;
  ShowURLText* Label3 = nullptr;
  QLabel* appIcon = nullptr;
  QLabel* veskLbl = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* thanksLbl = nullptr;

  /// Where the application icon is looked for, in order.
  static QStringList IconCandidates();

 private:
  AboutWin();
  void open();
  void fitToFont();
};
