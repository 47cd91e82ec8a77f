#include "prefs/PrefsWin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QColorDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "core/AppServices.h"
#include "core/Color.h"
#include "core/Config.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "prefs/HotkeyRecorder.h"
#include "prefs/VolumesSheet.h"
#include "search/SaveableSearchInfo.h"
#include "search/SpecialFolderGroup.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/FlowPushButton.h"
#include "ui/FlowLayouter.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/NumberEdit.h"

namespace {
QPointer<PrefsWin> gPrefsWin;

QColor toQColor(Color c) { return QColor(int((c.rgb >> 16) & 0xFF), int((c.rgb >> 8) & 0xFF), int(c.rgb & 0xFF)); }
Color fromQColor(const QColor& c) { return Color::FromRGB(c.red(), c.green(), c.blue()); }

constexpr Color kDefaultIntermediateColor{0x808080};
constexpr int kDefaultRowHeight = 20;

// The nine keys Reset Fonts removes, in this order.
constexpr const char* kFontKeys[] = {
    PrefKey::DefaultFontName,    PrefKey::ListFontName,  PrefKey::DefaultFontSize,
    PrefKey::SmallFontSize,      PrefKey::InputFontSize, PrefKey::ListFontSize,
    PrefKey::EnlargeInputHeight, PrefKey::ListRowHeight, PrefKey::ListIntermediateColor};

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect r, Qt::Alignment align) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(r);
  l->setAlignment(align | Qt::AlignVCenter);
  return l;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& text, QRect r) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  c->setGeometry(r);
  c->setChecked(false);
  return c;
}

FlowPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect r) {
  auto* b = new FlowPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(r);
  b->AutoWidth = true;
  b->MinWidth = 0;
  b->MaxWidth = 0;
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

FlowLayouter* makeLayouter(QWidget* parent, const char* name, QRect r, int anchor) {
  auto* f = new FlowLayouter(parent);
  f->setObjectName(QLatin1String(name));
  f->setGeometry(r);
  f->Anchor = anchor;
  f->AutoApply = true;
  return f;
}

bool leftOutOfFontList(const QString& name) {
  const QString n = name.toLower();
  return n.contains(QLatin1String(" italic")) || n.endsWith(QLatin1String(" it")) || n.endsWith(QLatin1String(" ital"));
}
}  // namespace

// ---------------------------------------------------------------- window

PrefsWin::Services& PrefsWin::Hooks() {
  static Services services;
  return services;
}

PrefsWin* PrefsWin::Instance() {
  if (!gPrefsWin) gPrefsWin = new PrefsWin;
  return gPrefsWin;
}

PrefsWin* PrefsWin::ShowInstance() {
  PrefsWin* w = Instance();
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

PrefsWin* PrefsWin::Existing() { return gPrefsWin; }

PrefsWin::PrefsWin() : QWidget(nullptr, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("PrefsWin"));
  // A document window with close and minimise buttons, not resizable.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinimizeButtonHint);
  setWindowTitle(Tr::Zelvane_Preference());
  setFixedSize(kWidth, kHeight);
  CreateControls();

  // File > Close (Ctrl+W, the bar's own shortcut) closes the window while
  // it is in front.
  Menu::AddHandler(this, Menu::Name::FileClose, [this] { return FileClose(); });
}

void PrefsWin::CreateControls() {
  // Each control: text, then its designed properties, then its handler, so
  // the values set here reach no handler.
  const int right = kWidth - 20;  // the common right edge
  const int bottomRowTop = kHeight - 16 - 22;

  FlowLayouter3 = makeLayouter(this, "FlowLayouter3", QRect(20, bottomRowTop - 2, 40, 26), 0);
  FlowLayouter2 = makeLayouter(this, "FlowLayouter2", QRect(right - 100, bottomRowTop - 2, 101, 26), 1);

  // Check boxes: one row every 26 px from 8 px below the group box.
  const int checkTop = 14 + 168 + 9 + 144 + 8;
  auto checkRect = [&](int row) { return QRect(21, checkTop + 26 * row, 437, 20); };

  calculateBundleSizesChk = makeCheck(this, "calculateBundleSizesChk", Tr::CalculateBundleSizes(), checkRect(2));
  connect(calculateBundleSizesChk, &QCheckBox::toggled, this, &PrefsWin::calculateBundleSizesChk_Action);
  sparkleCheck = makeCheck(this, "sparkleCheck", Tr::Automatically_check_for(), checkRect(6));
  connect(sparkleCheck, &QCheckBox::toggled, this, &PrefsWin::sparkleCheck_Action);
  unitsCheck = makeCheck(this, "unitsCheck", Tr::Use_binary_units_for_siz(), checkRect(1));
  connect(unitsCheck, &QCheckBox::toggled, this, &PrefsWin::unitsCheck_Action);

  GroupBox1 = new QGroupBox(Tr::Results_List_Settings(), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(20, 14 + 168 + 9, 438, 144);
  // Inside the box: labels 144 wide from x 5, controls 5 px right of them,
  // the right edge 11 px inside the box.
  const int boxRight = 438 - 11;
  const int ctlLeft = 5 + 144 + 5;
  const Qt::Alignment rightAligned = Qt::AlignRight;

  listSizeEdit = new NumberEdit::NumberEdit(GroupBox1);
  listSizeEdit->setObjectName(QStringLiteral("listSizeEdit"));
  listSizeEdit->setGeometry(ctlLeft, 54, 50, 26);
  listSizeEdit->SetMinValue(8);
  listSizeEdit->SetValue(0);
  connect(listSizeEdit, &NumberEdit::NumberEdit::ValueChanged, this, &PrefsWin::listSizeEdit_ValueChanged);
  Label5 = makeLabel(GroupBox1, "Label5", Tr::Font_Size(), QRect(5, 54, 144, 26), rightAligned);

  listFontPopup = new QComboBox(GroupBox1);
  listFontPopup->setObjectName(QStringLiteral("listFontPopup"));
  listFontPopup->setGeometry(ctlLeft, 24, boxRight - ctlLeft, 26);
  connect(listFontPopup, &QComboBox::currentIndexChanged, this, &PrefsWin::listFontPopup_Change);
  Label6 = makeLabel(GroupBox1, "Label6", Tr::Font(), QRect(5, 24, 144, 26), rightAligned);

  listHeightEdit = new NumberEdit::NumberEdit(GroupBox1);
  listHeightEdit->setObjectName(QStringLiteral("listHeightEdit"));
  listHeightEdit->setGeometry(boxRight - 50, 54, 50, 26);
  listHeightEdit->SetMinValue(12);
  listHeightEdit->SetValue(0);
  connect(listHeightEdit, &NumberEdit::NumberEdit::ValueChanged, this, &PrefsWin::listHeightEdit_ValueChanged);
  Label8 = makeLabel(GroupBox1, "Label8", Tr::Row_Height(), QRect(ctlLeft + 55, 54, boxRight - 55 - ctlLeft - 55, 26),
                     rightAligned);

  listIntermediateColorCanvas = new ColorSwatch(GroupBox1);
  listIntermediateColorCanvas->setObjectName(QStringLiteral("listIntermediateColorCanvas"));
  listIntermediateColorCanvas->setGeometry(ctlLeft, 86, 50, 22);
  listIntermediateColorCanvas->SetFillColor(Color(0xFFFFFF));
  connect(listIntermediateColorCanvas, &ColorSwatch::MouseDown, this,
          [this](int x, int y) { listIntermediateColorCanvas_MouseDown(x, y); });
  Label7 = makeLabel(GroupBox1, "Label7", Tr::Dim_Color(), QRect(5, 86, 144, 22), rightAligned);
  Label9 = makeLabel(GroupBox1, "Label9", Tr::for_intermediate_folder(),
                     QRect(ctlLeft + 58, 86, boxRight - ctlLeft - 58, 22), Qt::AlignLeft);

  FlowLayouter1 = makeLayouter(GroupBox1, "FlowLayouter1", QRect(boxRight - 104, 110, 105, 28), 1);
  resetFontsButton = makeButton(GroupBox1, "resetFontsButton", Tr::Reset_Fonts(), QRect(boxRight - 100, 112, 100, 24));
  connect(resetFontsButton, &QPushButton::clicked, this, &PrefsWin::resetFontsButton_Action);

  resetAllButton = makeButton(this, "resetAllButton", Tr::Reset_All(), QRect(right - 96, bottomRowTop, 96, 22));
  connect(resetAllButton, &QPushButton::clicked, this, &PrefsWin::resetAllButton_Action);

  HotkeyRecorder1 = new HotkeyRecorder(this);
  HotkeyRecorder1->setFixedSize(437, 168);
  HotkeyRecorder1->GroupBox1->resize(437, 168);
  HotkeyRecorder1->move(21, 14);

  restoreVisibilityChoicesChk =
      makeCheck(this, "restoreVisibilityChoicesChk", Tr::RestoreVisibilityChoices(), checkRect(3));
  connect(restoreVisibilityChoicesChk, &QCheckBox::toggled, this, &PrefsWin::restoreVisibilityChoicesChk_Action);
  quitCheck = makeCheck(this, "quitCheck", Tr::Quit_once_all_windows_ar(), checkRect(4));
  connect(quitCheck, &QCheckBox::toggled, this, &PrefsWin::quitCheck_Action);
  rememberRecentsChk = makeCheck(this, "rememberRecentsChk", Tr::Remember_Recent_Searches(), checkRect(5));
  connect(rememberRecentsChk, &QCheckBox::toggled, this, &PrefsWin::rememberRecentsChk_Action);
  expandAllInitiallyChk = makeCheck(this, "expandAllInitiallyChk", Tr::ExpandAllFoldersInitially(), checkRect(0));
  expandAllInitiallyChk->setToolTip(Tr::Hint_You_can_also_open());
  connect(expandAllInitiallyChk, &QCheckBox::toggled, this, &PrefsWin::expandAllInitiallyChk_Action);

  specialVolsBut = makeButton(this, "specialVolsBut", Tr::ConfigureVolumes(), QRect(23, bottomRowTop, 120, 22));
  connect(specialVolsBut, &QPushButton::clicked, this, &PrefsWin::specialVolsBut_Action);

  // The doubled ampersand of the caption shows as one (mnemonic syntax).
  sparkleCheckBetas =
      makeCheck(this, "sparkleCheckBetas", Tr::BetaUpdates(), QRect(41, checkTop + 26 * 6 + 24, 417, 20));
  connect(sparkleCheckBetas, &QCheckBox::toggled, this, &PrefsWin::sparkleCheckBetas_Action);

  // Tab order: the pane, the list appearance, the check boxes, the buttons,
  // the beta box last.
  QWidget* order[] = {HotkeyRecorder1->AtLoginChk,
                      listFontPopup,
                      listSizeEdit,
                      listHeightEdit,
                      resetFontsButton,
                      expandAllInitiallyChk,
                      unitsCheck,
                      calculateBundleSizesChk,
                      restoreVisibilityChoicesChk,
                      quitCheck,
                      rememberRecentsChk,
                      sparkleCheck,
                      specialVolsBut,
                      resetAllButton,
                      sparkleCheckBetas};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

bool PrefsWin::FileClose() {
  close();
  return true;
}

void PrefsWin::setWindowHeight(int height) {
  const int delta = height - this->height();
  if (delta == 0) return;
  setFixedSize(width(), height);
  for (QWidget* w : std::initializer_list<QWidget*>{FlowLayouter3, FlowLayouter2, specialVolsBut, resetAllButton})
    w->move(w->x(), w->y() + delta);
}

void PrefsWin::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (mOpened) return;
  mOpened = true;
  // Centred on the main screen when first shown.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  Event_Open();
}

void PrefsWin::Event_Open() {
  FlowLayouter1->Open();
  FlowLayouter2->Open();
  FlowLayouter3->Open();
  HotkeyRecorder1->Setup();
  setup();
}

void PrefsWin::closeEvent(QCloseEvent* event) {
  // The window never refuses to close (the pane's answer is always no).
  if (HotkeyRecorder1->CancelClose()) {
    event->ignore();
    return;
  }
  event->accept();
  Event_Close();
}

void PrefsWin::Event_Close() {
  if (mClosed) return;
  mClosed = true;
  HotkeyRecorder1->Close();
  SmartPreferences& prefs = App::Prefs();
  if (mReenableSparkle) prefs.Remove(PrefKey::DisableSparkle);
  prefs.SaveSoon();
  App::CheckToQuit();
}

// ---------------------------------------------------------------- filling

QStringList PrefsWin::FontChoices(const QStringList& families) {
  QStringList names;
  for (const QString& f : families)
    if (!leftOutOfFontList(f)) names << f;
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
  return names;
}

void PrefsWin::setup() { setupFromPrefs(); }

void PrefsWin::setupFromPrefs() {
  mSuppressUpdates = true;
  SmartPreferences& prefs = App::Prefs();

  listFontPopup->clear();
  listFontPopup->addItem(QStringLiteral("System"));
  listFontPopup->insertSeparator(1);
  for (const QString& name : FontChoices(QFontDatabase::families())) listFontPopup->addItem(name);
  const QString fontName = Config::ListFontName();
  int row = 0;
  // The separator counts as the row "-", which no font name equals.
  for (int i = 0; i < listFontPopup->count(); ++i)
    if (i != 1 && listFontPopup->itemText(i).compare(fontName, Qt::CaseInsensitive) == 0) row = i;
  listFontPopup->setCurrentIndex(row);

  listSizeEdit->SetValue(Config::ListFontSize());
  listIntermediateColorCanvas->SetFillColor(prefs.GetColor(PrefKey::ListIntermediateColor, kDefaultIntermediateColor));
  listHeightEdit->SetValue(int(prefs.GetInt(PrefKey::ListRowHeight, kDefaultRowHeight)));

  quitCheck->setChecked(prefs.GetBool(PrefKey::QuitWhenNoMoreWindows, true));
  unitsCheck->setChecked(prefs.GetBool(PrefKey::BinaryUnits, App::OSUsesBinaryUnits()));
  restoreVisibilityChoicesChk->setChecked(prefs.GetBool(PrefKey::RestoreVisibilityChoices, false));
  calculateBundleSizesChk->setChecked(prefs.GetBool(PrefKey::CalculateBundleSizes, true));
  rememberRecentsChk->setChecked(prefs.GetBool(PrefKey::RememberRecentSearches, true));
  expandAllInitiallyChk->setChecked(prefs.GetBool(PrefKey::ExpandAllFoldersInitially, false));

  const Services& hooks = Hooks();
  if (hooks.updaterAvailable && hooks.updaterAvailable()) {
    const bool disabled = prefs.GetBool(PrefKey::DisableSparkle, false);
    sparkleCheck->setVisible(true);
    sparkleCheck->setChecked(prefs.GetBool(PrefKey::SUEnableAutomaticChecks, true) && !disabled);
    sparkleCheckBetas->setVisible(true);
    sparkleCheckBetas->setChecked(prefs.GetBool(PrefKey::SUIncludeBetas, false) && !disabled);
  } else if (!sparkleCheck->isHidden()) {
    sparkleCheck->setVisible(false);
    sparkleCheckBetas->setVisible(false);
    setWindowHeight(height() - kUpdateRowsHeight);
  }
  mSuppressUpdates = false;
}

void PrefsWin::updateOtherWindows() {
  const Services& hooks = Hooks();
  if (!hooks.applyPrefsToWindow) return;
  // A window may open or close while another applies the preferences: the
  // list is taken again for every step, and a window that went is skipped.
  for (int i = 0;; ++i) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    if (i >= windows.size()) break;
    QPointer<QWidget> w = windows.at(i);
    if (!w || w == this || !w->isVisible()) continue;
    hooks.applyPrefsToWindow(w);
  }
}

// ---------------------------------------------------------------- handlers

void PrefsWin::listSizeEdit_ValueChanged(int value) {
  if (mSuppressUpdates) return;
  App::Prefs().SetValue(PrefKey::ListFontSize, PlistValue(int64_t(value)));
  updateOtherWindows();
}

void PrefsWin::listHeightEdit_ValueChanged(int value) {
  if (mSuppressUpdates) return;
  App::Prefs().SetValue(PrefKey::ListRowHeight, PlistValue(int64_t(value)));
  updateOtherWindows();
}

void PrefsWin::listFontPopup_Change() {
  const QString text = listFontPopup->currentText();
  if (mSuppressUpdates) return;
  App::Prefs().SetValue(PrefKey::ListFontName, PlistValue(text.toStdString()));
  updateOtherWindows();
}

bool PrefsWin::listIntermediateColorCanvas_MouseDown(int, int) {
  auto* picker = new QColorDialog(toQColor(listIntermediateColorCanvas->FillColor()), this);
  picker->setWindowTitle(Tr::Choose_color_for_interme());
  QPointer<QColorDialog> dialog(picker);
  UI::Show(picker, this, [this, dialog](int result) {
    if (result != QDialog::Accepted || !dialog) return;
    const Color chosen = fromQColor(dialog->currentColor());
    listIntermediateColorCanvas->SetFillColor(chosen);
    if (mSuppressUpdates) return;
    App::Prefs().SetColor(PrefKey::ListIntermediateColor, chosen);
    updateOtherWindows();
  });
  return false;
}

void PrefsWin::unitsCheck_Action() {
  if (mSuppressUpdates) return;
  mSuppressUpdates = true;
  App::Prefs().SetValue(PrefKey::BinaryUnits, PlistValue(unitsCheck->isChecked()));
  updateOtherWindows();
  mSuppressUpdates = false;
}

void PrefsWin::calculateBundleSizesChk_Action() {
  if (mSuppressUpdates) return;
  App::Prefs().SetValue(PrefKey::CalculateBundleSizes, PlistValue(calculateBundleSizesChk->isChecked()));
}

void PrefsWin::expandAllInitiallyChk_Action() {
  if (mSuppressUpdates) return;
  App::Prefs().SetValue(PrefKey::ExpandAllFoldersInitially, PlistValue(expandAllInitiallyChk->isChecked()));
}

void PrefsWin::restoreVisibilityChoicesChk_Action() {
  if (mSuppressUpdates) return;
  App::Prefs().SetValue(PrefKey::RestoreVisibilityChoices, PlistValue(restoreVisibilityChoicesChk->isChecked()));
}

void PrefsWin::quitCheck_Action() {
  if (mSuppressUpdates) return;
  App::Prefs().SetValue(PrefKey::QuitWhenNoMoreWindows, PlistValue(quitCheck->isChecked()));
}

void PrefsWin::rememberRecentsChk_Action() {
  if (mSuppressUpdates) return;
  const bool on = rememberRecentsChk->isChecked();
  App::Prefs().SetValue(PrefKey::RememberRecentSearches, PlistValue(on));
  if (!on) SaveableSearchInfo::ClearRecents();
}

void PrefsWin::sparkleCheck_Action() {
  if (mSuppressUpdates) return;
  SmartPreferences& prefs = App::Prefs();
  prefs.SetValue(PrefKey::SUEnableAutomaticChecks, PlistValue(sparkleCheck->isChecked()));
  if (prefs.GetBool(PrefKey::DisableSparkle, false)) mReenableSparkle = sparkleCheck->isChecked();
}

void PrefsWin::sparkleCheckBetas_Action() {
  if (mSuppressUpdates) return;
  App::Prefs().SetValue(PrefKey::SUIncludeBetas, PlistValue(sparkleCheckBetas->isChecked()));
}

void PrefsWin::resetFontsButton_Action() {
  SmartPreferences& prefs = App::Prefs();
  for (const char* key : kFontKeys) prefs.Remove(key);
  prefs.SaveSoon();
  setup();
  updateOtherWindows();
}

void PrefsWin::resetAllButton_Action() {
  App::ResetAllPrefs(false);
  HotkeyRecorder1->Reset();
  setup();
  updateOtherWindows();
}

void PrefsWin::specialVolsBut_Action() {
  const std::unique_ptr<SpecialFolderRules> copy = Config::SpecialFolders();
  VolumesSheet::Present(this, copy.get(), [](bool accepted, std::unique_ptr<SpecialFolderGroup> rules) {
    if (accepted && rules) Config::SetSpecialFolders(std::move(rules));
  });
}
