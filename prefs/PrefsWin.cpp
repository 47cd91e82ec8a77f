#include "prefs/PrefsWin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "core/AppServices.h"
#include "core/Color.h"
#include "core/Config.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "prefs/HotkeyRecorder.h"
#include "prefs/VolumesSheet.h"
#include "prefs/WrapButton.h"
#include "search/SaveableSearchInfo.h"
#include "search/SpecialFolderGroup.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/FlowPushButton.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/NumberEdit.h"
#include "ui/WindowUtilities.h"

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

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, Qt::Alignment align) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->setAlignment(align | Qt::AlignVCenter);
  return l;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& text) {
  auto* c = new WrapCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  c->setMinimumHeight(20);
  c->setChecked(false);
  return c;
}

// A button as wide as its caption + 32.
FlowPushButton* makeButton(QWidget* parent, const char* name, const QString& text, int height) {
  auto* b = new FlowPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->AutoWidth = true;
  b->MinWidth = 0;
  b->MaxWidth = 0;
  b->setAutoDefault(false);
  b->setDefault(false);
  b->setFixedSize(b->GetOptimalWidth(), height);
  return b;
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
  CreateControls();
  fitToContent();

  // File > Close (Ctrl+W, the bar's own shortcut) closes the window while
  // it is in front.
  Menu::AddHandler(this, Menu::Name::FileClose, [this] { return FileClose(); });
}

void PrefsWin::CreateControls() {
  // Each control: text, then its designed properties, then its handler, so
  // the values set here reach no handler. The window is laid out: at the
  // designed font it has its designed size and places; at a larger font it
  // grows to what its texts need, and where the screen is too small for
  // that, the captions wrap (fitToContent).
  const QFontMetrics fm(font());
  const int fieldHeight = std::max(26, fm.height() + 10);
  const int buttonHeight = std::max(22, fm.height() + 6);

  calculateBundleSizesChk = makeCheck(this, "calculateBundleSizesChk", Tr::CalculateBundleSizes());
  connect(calculateBundleSizesChk, &QCheckBox::toggled, this, &PrefsWin::calculateBundleSizesChk_Action);
  sparkleCheck = makeCheck(this, "sparkleCheck", Tr::Automatically_check_for());
  connect(sparkleCheck, &QCheckBox::toggled, this, &PrefsWin::sparkleCheck_Action);
  unitsCheck = makeCheck(this, "unitsCheck", Tr::Use_binary_units_for_siz());
  connect(unitsCheck, &QCheckBox::toggled, this, &PrefsWin::unitsCheck_Action);

  GroupBox1 = new QGroupBox(Tr::Results_List_Settings(), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setMinimumSize(438, 144);
  // Inside the box: labels at least 144 wide from x 5, controls 5 px right
  // of them, the right edge 11 px inside the box.
  const Qt::Alignment rightAligned = Qt::AlignRight;

  listSizeEdit = new NumberEdit::NumberEdit(GroupBox1);
  listSizeEdit->setObjectName(QStringLiteral("listSizeEdit"));
  listSizeEdit->setFixedSize(std::max(50, fm.horizontalAdvance(QStringLiteral("000")) + 24), fieldHeight);
  listSizeEdit->SetMinValue(8);
  listSizeEdit->SetValue(0);
  connect(listSizeEdit, &NumberEdit::NumberEdit::ValueChanged, this, &PrefsWin::listSizeEdit_ValueChanged);
  Label5 = makeLabel(GroupBox1, "Label5", Tr::Font_Size(), rightAligned);

  listFontPopup = new QComboBox(GroupBox1);
  listFontPopup->setObjectName(QStringLiteral("listFontPopup"));
  listFontPopup->setFixedHeight(fieldHeight);
  // A long family name is cut in the pop-up rather than widening the window.
  listFontPopup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  listFontPopup->setMinimumContentsLength(12);
  listFontPopup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(listFontPopup, &QComboBox::currentIndexChanged, this, &PrefsWin::listFontPopup_Change);
  Label6 = makeLabel(GroupBox1, "Label6", Tr::Font(), rightAligned);

  listHeightEdit = new NumberEdit::NumberEdit(GroupBox1);
  listHeightEdit->setObjectName(QStringLiteral("listHeightEdit"));
  listHeightEdit->setFixedSize(listSizeEdit->size());
  listHeightEdit->SetMinValue(12);
  listHeightEdit->SetValue(0);
  connect(listHeightEdit, &NumberEdit::NumberEdit::ValueChanged, this, &PrefsWin::listHeightEdit_ValueChanged);
  Label8 = makeLabel(GroupBox1, "Label8", Tr::Row_Height(), rightAligned);

  listIntermediateColorCanvas = new ColorSwatch(GroupBox1);
  listIntermediateColorCanvas->setObjectName(QStringLiteral("listIntermediateColorCanvas"));
  listIntermediateColorCanvas->setFixedSize(50, 22);
  listIntermediateColorCanvas->SetFillColor(Color(0xFFFFFF));
  connect(listIntermediateColorCanvas, &ColorSwatch::MouseDown, this,
          [this](int x, int y) { listIntermediateColorCanvas_MouseDown(x, y); });
  Label7 = makeLabel(GroupBox1, "Label7", Tr::Dim_Color(), rightAligned);
  Label9 = makeLabel(GroupBox1, "Label9", Tr::for_intermediate_folder(), Qt::AlignLeft);
  Label9->setWordWrap(true);

  resetFontsButton = makeButton(GroupBox1, "resetFontsButton", Tr::Reset_Fonts(), std::max(24, fm.height() + 8));
  connect(resetFontsButton, &QPushButton::clicked, this, &PrefsWin::resetFontsButton_Action);

  auto* sizeRow = new QHBoxLayout;
  sizeRow->setSpacing(5);
  sizeRow->addWidget(listSizeEdit);
  sizeRow->addWidget(Label8, 1);
  sizeRow->addWidget(listHeightEdit);
  auto* colorRow = new QHBoxLayout;
  colorRow->setSpacing(8);
  colorRow->addWidget(listIntermediateColorCanvas, 0, Qt::AlignTop);
  colorRow->addWidget(Label9, 1);
  auto* grid = new QGridLayout(GroupBox1);
  // The box's own margins (its title, its frame) are inside these.
  const QMargins gm = GroupBox1->contentsMargins();
  grid->setContentsMargins(std::max(0, 5 - gm.left()), std::max(4, 24 - gm.top()), std::max(0, 11 - gm.right()),
                           std::max(2, 6 - gm.bottom()));
  grid->setHorizontalSpacing(5);
  grid->setVerticalSpacing(4);
  for (QLabel* l : {Label6, Label5, Label7}) l->setMinimumWidth(144);
  // Level with the swatch, also when the text beside it wraps.
  Label7->setMinimumHeight(listIntermediateColorCanvas->height());
  grid->addWidget(Label6, 0, 0);
  grid->addWidget(listFontPopup, 0, 1);
  grid->addWidget(Label5, 1, 0);
  grid->addLayout(sizeRow, 1, 1);
  grid->addWidget(Label7, 2, 0, Qt::AlignTop);
  grid->addLayout(colorRow, 2, 1);
  grid->addWidget(resetFontsButton, 3, 0, 1, 2, Qt::AlignRight);
  grid->setColumnStretch(1, 1);

  resetAllButton = makeButton(this, "resetAllButton", Tr::Reset_All(), buttonHeight);
  connect(resetAllButton, &QPushButton::clicked, this, &PrefsWin::resetAllButton_Action);

  HotkeyRecorder1 = new HotkeyRecorder(this);
  HotkeyRecorder1->setMinimumSize(437, 168);

  restoreVisibilityChoicesChk = makeCheck(this, "restoreVisibilityChoicesChk", Tr::RestoreVisibilityChoices());
  connect(restoreVisibilityChoicesChk, &QCheckBox::toggled, this, &PrefsWin::restoreVisibilityChoicesChk_Action);
  quitCheck = makeCheck(this, "quitCheck", Tr::Quit_once_all_windows_ar());
  connect(quitCheck, &QCheckBox::toggled, this, &PrefsWin::quitCheck_Action);
  rememberRecentsChk = makeCheck(this, "rememberRecentsChk", Tr::Remember_Recent_Searches());
  connect(rememberRecentsChk, &QCheckBox::toggled, this, &PrefsWin::rememberRecentsChk_Action);
  expandAllInitiallyChk = makeCheck(this, "expandAllInitiallyChk", Tr::ExpandAllFoldersInitially());
  expandAllInitiallyChk->setToolTip(Tr::Hint_You_can_also_open());
  connect(expandAllInitiallyChk, &QCheckBox::toggled, this, &PrefsWin::expandAllInitiallyChk_Action);

  specialVolsBut = makeButton(this, "specialVolsBut", Tr::ConfigureVolumes(), buttonHeight);
  connect(specialVolsBut, &QPushButton::clicked, this, &PrefsWin::specialVolsBut_Action);

  // The doubled ampersand of the caption shows as one (mnemonic syntax).
  sparkleCheckBetas = makeCheck(this, "sparkleCheckBetas", Tr::BetaUpdates());
  connect(sparkleCheckBetas, &QCheckBox::toggled, this, &PrefsWin::sparkleCheckBetas_Action);

  // From top to bottom: the pane, the list appearance, one check box every
  // 26 px (the beta box indented under the update box), and the bottom row
  // 16 px above the bottom edge.
  auto* checks = new QVBoxLayout;
  checks->setSpacing(6);
  for (QCheckBox* c : {expandAllInitiallyChk, unitsCheck, calculateBundleSizesChk, restoreVisibilityChoicesChk,
                       quitCheck, rememberRecentsChk})
    checks->addWidget(c);
  // The update rows take no room at all while hidden.
  auto* betaRow = new QHBoxLayout;
  betaRow->setContentsMargins(20, 0, 0, 0);
  betaRow->addWidget(sparkleCheckBetas);
  auto* updates = new QVBoxLayout;
  updates->setSpacing(4);
  updates->addWidget(sparkleCheck);
  updates->addLayout(betaRow);
  checks->addLayout(updates);
  auto* bottomRow = new QHBoxLayout;
  bottomRow->setContentsMargins(23, 0, 20, 0);
  bottomRow->addWidget(specialVolsBut);
  bottomRow->addStretch(1);
  bottomRow->addWidget(resetAllButton);
  // What scrolls when the screen is too low for it all at a large font;
  // the bottom row stays below it.
  mContent = new QWidget;
  mContent->setObjectName(QStringLiteral("content"));
  auto* whole = new QVBoxLayout(mContent);
  whole->setContentsMargins(20, 14, 20, 0);
  whole->setSpacing(0);
  whole->addWidget(HotkeyRecorder1);
  whole->addSpacing(9);
  whole->addWidget(GroupBox1);
  whole->addSpacing(8);
  whole->addLayout(checks);
  whole->addStretch(1);
  mScroller = new QScrollArea(this);
  mScroller->setObjectName(QStringLiteral("scroller"));
  mScroller->setFrameShape(QFrame::NoFrame);
  mScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mScroller->setWidgetResizable(true);
  mScroller->setWidget(mContent);
  mScroller->viewport()->setAutoFillBackground(false);
  mContent->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(this);
  // The window's size is set by fitToContent, never by the layout itself.
  outer->setSizeConstraint(QLayout::SetNoConstraint);
  outer->setContentsMargins(0, 0, 0, 16);
  outer->setSpacing(17);
  outer->addWidget(mScroller, 1);
  outer->addLayout(bottomRow);
  mBottomRow = bottomRow;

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

void PrefsWin::fitToContent() {
  QLayout* content = mContent->layout();
  content->invalidate();
  content->activate();
  layout()->invalidate();
  // As wide as the texts want in one line (at least the designed width), as
  // high as that width needs (at least the designed height); never more than
  // the screen's room: there the captions wrap, the font pop-up gives way,
  // and what is still too high scrolls above the bottom row.
  const QSize room = WindowUtilities::RoomOnScreen(this);
  const int designedHeight = sparkleCheck->isHidden() ? kHeight - kUpdateRowsHeight : kHeight;
  const QMargins outer = layout()->contentsMargins();
  const int below = layout()->spacing() + mBottomRow->sizeHint().height() + outer.bottom();
  int w = std::max({kWidth, content->sizeHint().width(), mBottomRow->sizeHint().width()});
  if (!room.isEmpty()) w = std::min(w, room.width());
  // On a screen narrower than the content's least width (the hot key pane
  // and the list appearance box keep their designed widths) the content
  // keeps that width and scrolls sideways too.
  const int least = mContent->minimumSizeHint().width();
  const bool sideways = least > w;
  const int bar = sideways ? mScroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mScroller) : 0;
  const int needed = content->totalHeightForWidth(std::max(w, least)) + below + bar;
  int h = std::max(designedHeight, needed);
  if (!room.isEmpty()) h = std::min(h, room.height());
  // A scroll bar only when it all does not fit: one shown needlessly would
  // narrow the content and wrap its captions.
  mScroller->setHorizontalScrollBarPolicy(sideways ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  mScroller->setVerticalScrollBarPolicy(needed <= h ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  setFixedSize(w, h);
  if (!isVisible()) return;
  // Moved back inside the screen when it grew past its edge.
  WindowUtilities::FitOnScreen(this);
}

bool PrefsWin::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The frame is known once the window manager has shown the window.
  if (event->type() == QEvent::WindowActivate && !mFittedFramed) {
    mFittedFramed = true;
    fitToContent();
  }
  return handled;
}

void PrefsWin::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (mOpened) return;
  mOpened = true;
  fitToContent();
  // Centred on its screen (the main one unless placed elsewhere) when first
  // shown.
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  // Its frame too: a window as tall as the screen's room keeps its title
  // bar on the screen.
  WindowUtilities::FitOnScreen(this);
  Event_Open();
}

void PrefsWin::Event_Open() {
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
    fitToContent();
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
