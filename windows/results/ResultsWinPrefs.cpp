// The results window's preferences: what it stores of itself (placement,
// page, splitter, scope modes) and what it reads again when they may have
// changed (the intermediate items' colour, the row height, the help tags,
// the fonts, the size units).
#include "windows/results/ResultsWin.h"

#include <QApplication>
#include <algorithm>
#include <string>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "ui/ControlGeometry.h"
#include "ui/PlexaSplitter.h"
#include "ui/WindowOrder.h"
#include "windows/results/FileGrid.h"

// ---------------------------------------------------------------- preferences

void ResultsWin::updatePrefs(bool force) {
  if ((mSettingUp && !force) || mClosing) return;
  SmartPreferences& prefs = App::Prefs();
  const int page = CurrentPage();
  // Positions of every results window, back-most first: the content area's
  // top and left, which is what the placement reads and sets.
  std::vector<QWidget*> order = UI::WindowsFrontToBack();
  std::reverse(order.begin(), order.end());
  int n = 0;
  const std::vector<ResultsWin*> open = Instances();
  for (QWidget* window : order) {
    const auto it = std::find(open.begin(), open.end(), window);
    if (it == open.end()) continue;
    ResultsWin* w = *it;
    ++n;
    const std::string stem = PrefKey::ResultsWin + (n == 1 ? std::string() : "-" + std::to_string(n));
    prefs.SetValue(stem + ".top", int32_t(w->geometry().top()));
    prefs.SetValue(stem + ".left", int32_t(w->geometry().left()));
  }
  prefs.SetValue(PrefKey::ResultsWinPanel, double(std::min(1, page)));
  prefs.SetValue(PrefKey::ResultsWinPanel2, int32_t(page));
  prefs.SetValue(PrefKey::ResultsWinWidth, int32_t(width()));
  prefs.SetValue(PrefKey::ResultsWinHeight, int32_t(height()));
  // A split not set yet (the list not shown so far) stays as stored.
  if (mPendingSplitterPos == 0) prefs.SetValue(PrefKey::ResultsWinSplitter, int32_t(mSplitter->Position()));
  const ScopeModes scope = Scope();
  prefs.SetValue(PrefKey::ResultsWinShowHidden, int32_t(scope.hidden));
  prefs.SetValue(PrefKey::ResultsWinShowPackages, int32_t(scope.packages));
  prefs.SetValue(PrefKey::ResultsWinShowTrashed, int32_t(scope.trashed));
  prefs.SaveSoon();
}

void ResultsWin::CheckPrefsChanges() {
  static bool busy = false;
  if (busy || mClosing) return;
  busy = true;
  struct Release {
    ~Release() { busy = false; }
  } release;
  SmartPreferences& prefs = App::Prefs();
  const Color c = prefs.GetColor(PrefKey::ListIntermediateColor, Color(0x808080));
  if (c.rgb != mIntermediateItemColor.rgb) {
    mIntermediateItemColor = c;
    for (FileListBox* l : {mFlatList, mTreeList, mPathList}) l->SetIntermediateColor(QColor(QRgb(c.rgb)));
  }
  const int h = int(prefs.GetInt(PrefKey::ListRowHeight, FileListBox::kDefaultRowHeight));
  if (h != mAppliedRowHeight) {
    mAppliedRowHeight = h;
    for (FileListBox* l : {mTreeList, mPathList, mFlatList}) {
      l->SetDefaultRowHeight(h);
      // The flat and path lists draw the icon before the name, the tree its
      // disclosure triangle as well.
      l->SetFirstColumnOffset(l == mTreeList ? h : h + 2);
    }
    if (CurrentPage() == 0) itemListChangeNow(true);
  }
  showTooltips(prefs.GetBool(PrefKey::ResultsWinShowTooltips, false));
  applyFontsFromPrefs();
  const int k = prefs.GetBool(PrefKey::BinaryUnits, App::OSUsesBinaryUnits()) ? 1024 : 1000;
  if (k != Config::DefaultK()) {
    const bool wasSet = Config::DefaultK() != 0;
    Config::SetDefaultK(k);
    if (wasSet) rebuildAll(false, false, false);
  }
}

void ResultsWin::applyFontsFromPrefs() {
  // Every pass asks: the fonts are given only when their preferences or the
  // standard fonts changed. Given again, the lists' font would change back
  // and forth (the controls' rule sizes it in pixels, the lists' own below
  // in points), each change fitting every column's default width anew.
  const QString name = Config::ListFontName();
  const int size = Config::ListFontSize();
  SmartPreferences& prefs = App::Prefs();
  const QString applied = QStringList{prefs.Value(PrefKey::DefaultFontName).ToQString(QString()),
                                      QString::number(prefs.Value(PrefKey::DefaultFontSize).ToInt(0)),
                                      QString::number(prefs.Value(PrefKey::SmallFontSize).ToInt(10)),
                                      QString::number(prefs.Value(PrefKey::InputFontSize).ToInt(0)),
                                      QString::number(prefs.Value(PrefKey::EnlargeInputHeight).ToBool(false)),
                                      name,
                                      QString::number(size),
                                      QApplication::font().key(),
                                      QApplication::font(mFlatList).key()}
                              .join(QChar(0));
  if (applied == mFontsApplied) return;
  mFontsApplied = applied;
  // The labels, the filter field and the buttons take the window fonts.
  UITools::SetTextFontsFromPrefs(this);
  // The lists draw in the list font, the grid's names too. No name or size
  // (Reset Fonts removes them) is the standard font's.
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(mFlatList), static_cast<QAbstractItemView*>(mTreeList),
                               static_cast<QAbstractItemView*>(mPathList)}) {
    const QFont standard = QApplication::font(v);
    QFont f = v->font();
    f.setFamily(name.isEmpty() ? standard.family() : name);
    if (size > 0)
      f.setPointSize(size);
    else
      f.setPointSizeF(standard.pointSizeF());
    v->setFont(f);
  }
  const QFont gridFont = mGridList->ListFont();
  if (gridFont != mGridFontApplied) {
    mGridFontApplied = gridFont;
    mGridList->mySetGridSize(mGridList->CellWidth());
    mGridList->InvalidateAllCells();
  }
}
