/*
 * Edits special-folder rules as rows of a list while keeping a rule group, mPaths, in step with
 * them. Present builds the sheet and feeds it the given rules through addPath, which the + button
 * and drops also reach by way of addItem. Each row carries its exact path as a tag, and removals
 * and box changes use that tag to find the rule in mPaths. Once the dialog ends, Present's
 * callback moves mPaths out to the caller if OK was pressed. Layout is separate: fitToFont picks
 * the size for the font and screen, and place positions the controls then and on later resizes.
 */
#include "prefs/VolumesSheet.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/Tr.h"
#include "fs/FileManager.h"
#include "fs/Volumes.h"
#include "ui/AsyncDialog.h"
#include "ui/ControlGeometry.h"
#include "ui/FileTypeChoice.h"
#include "ui/FinderAppleEvents.h"
#include "ui/FlowPushButton.h"
#include "ui/FlowLayouter.h"
#include "ui/MessageDialogs.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"
#include "ui/WindowUtilities.h"

namespace {
// Column indexes, in the order in which lb_Open sets the header labels. kTagRole is the data role
// in the Where column that holds a row's path as bytes, apart from the text shown.
constexpr int kWhere = 0;
constexpr int kExclude = 1;
constexpr int kSlow = 2;
constexpr int kTagRole = Qt::UserRole;
}  // namespace

VolumesSheet::VolumesSheet(QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("VolumesSheet"));
  setWindowTitle(Tr::Source_Selection());
  setMinimumSize(kMinWidth, kMinHeight);
  setMaximumSize(32000, 32000);
  setSizeGripEnabled(true);
  // The order matters: lb_Open needs the labels and the list made here, and fitToFont measures
  // label texts that lb_Open has completed.
  CreateControls();
  lb_Open();
  fitToFont(parent);
  // The window's Open: the rules being built start empty.
  mPaths = std::make_unique<SpecialFolderGroup>();
}

void VolumesSheet::CreateControls() {
  Label1 = new QLabel(Tr::VolumeSheet_Title(), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  // The literal places in this method are those of the designed size. place() computes every one
  // of them again from its own distances, so a change here has no lasting effect unless place()
  // changes too.
  Label1->setGeometry(20, 14, 343, 20);
  // Wraps only where the screen has no room for the sheet's heading on one
  // line (fitToFont).
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont small = font();
  small.setPixelSize(UITools::ScaledToFont(11));
  Label2 = new QLabel(Tr::VolumesSheet_Exclude(), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(20, 38, 343, 20);
  Label2->setFont(small);
  Label2->setWordWrap(true);
  Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label3 = new QLabel(Tr::VolumesSheet_SearchSlowly(), this);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setGeometry(20, 63, 343, 36);
  Label3->setFont(small);
  Label3->setWordWrap(true);
  Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  lb = new VolumesList(this);
  lb->setObjectName(QStringLiteral("lb"));
  lb->setGeometry(20, 103, 343, 125);
  lb->setColumnCount(3);
  lb->setRootIsDecorated(false);
  lb->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lb->setDragEnabled(false);
  lb->setDragDropMode(QAbstractItemView::DropOnly);
  lb->setAcceptDrops(true);
  lb->viewport()->setAcceptDrops(true);
  lb->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without this policy the list would not emit customContextMenuRequested, which opens the menu
  // below.
  lb->setContextMenuPolicy(Qt::CustomContextMenu);
  lb->setFont(small);
  lb->header()->setSectionsClickable(true);
  lb->header()->setStretchLastSection(false);

  addRowBut = new QToolButton(this);
  addRowBut->setObjectName(QStringLiteral("addRowBut"));
  addRowBut->setText(QStringLiteral("+"));
  addRowBut->setGeometry(20, 227, 20, 20);
  // Taking no focus, the + and - buttons leave it in the list when clicked, so Backspace and
  // Delete go on working there.
  addRowBut->setFocusPolicy(Qt::NoFocus);
  subRowBut = new QToolButton(this);
  subRowBut->setObjectName(QStringLiteral("subRowBut"));
  subRowBut->setText(QStringLiteral("-"));
  subRowBut->setGeometry(39, 227, 20, 20);
  subRowBut->setFocusPolicy(Qt::NoFocus);
  subRowBut->setEnabled(false);

  cancelBut = new FlowPushButton(Tr::Cancel(), this);
  cancelBut->setObjectName(QStringLiteral("cancelBut"));
  cancelBut->setGeometry(191, 243, 80, 24);
  cancelBut->MinWidth = 80;
  // An auto-default button becomes the one Return presses while it has the focus; switched off
  // here, it leaves Return to OK.
  cancelBut->setAutoDefault(false);
  acceptBut = new FlowPushButton(Tr::OK(), this);
  acceptBut->setObjectName(QStringLiteral("acceptBut"));
  acceptBut->setGeometry(283, 243, 80, 24);
  acceptBut->MinWidth = 80;
  acceptBut->setDefault(true);
  FlowLayouter1 = new FlowLayouter(this);
  FlowLayouter1->setObjectName(QStringLiteral("FlowLayouter1"));
  FlowLayouter1->setGeometry(135, 240, 229, 17);
  FlowLayouter1->Anchor = 1;
  FlowLayouter1->AutoApply = true;

  connect(subRowBut, &QToolButton::clicked, this, &VolumesSheet::subRowBut_Action);
  connect(addRowBut, &QToolButton::clicked, this, &VolumesSheet::addRowBut_Action);
  connect(acceptBut, &QPushButton::clicked, this, &VolumesSheet::acceptBut_Action);
  connect(cancelBut, &QPushButton::clicked, this, &VolumesSheet::cancelBut_Action);
  connect(lb, &VolumesList::DropObject, this, &VolumesSheet::lb_DropObject);
  // Writes the answer through the pointer while the list's emit is still running; the list reads
  // it right afterwards.
  connect(lb, &VolumesList::KeyDown, this, [this](int key, bool* handled) { *handled = lb_KeyDown(key); });
  connect(lb, &QTreeWidget::itemSelectionChanged, this, &VolumesSheet::listChanged);
  // Fires for changes made by code as well as by a click, which is why lb_CellAction checks
  // mIgnoreEvents.
  connect(lb, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int column) { lb_CellAction(lb->indexOfTopLevelItem(item), column); });
  // The position arrives in the coordinates of the viewport, not of the list with its header, so
  // it is mapped from the viewport. Every request builds a new menu, which deletes itself on
  // closing.
  connect(lb, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu* menu = lb_ConstructContextualMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::triggered, this, [this](QAction* a) { lb_ContextualMenuAction(a->data().toString()); });
    menu->popup(lb->viewport()->mapToGlobal(pos));
  });
  // A click on another column sorts it ascending; a second click on the same column turns it to
  // descending, a third back again. The old mSortColumn is compared before it is overwritten.
  connect(lb->header(), &QHeaderView::sectionClicked, this, [this](int section) {
    mSortOrder =
        (section == mSortColumn && mSortOrder == Qt::AscendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
    mSortColumn = section;
    lb->header()->setSortIndicatorShown(true);
    lb->header()->setSortIndicator(section, mSortOrder);
    resort();
  });
}

void VolumesSheet::lb_Open() {
  lb->setHeaderLabels({Tr::Where(), Tr::Exclude(), Tr::SeachSlow()});
  // The note texts hold "^0" where the column's title belongs, so that note and heading use the
  // same word.
  Label2->setText(Label2->text().replace(QLatin1String("^0"), Tr::Exclude()));
  Label3->setText(Label3->text().replace(QLatin1String("^0"), Tr::SeachSlow()));
  // The two box columns are as wide as their headings + 15; Where takes the rest.
  const QFontMetricsF metrics(lb->font());
  lb->header()->setSectionResizeMode(kWhere, QHeaderView::Stretch);
  for (int c : {kExclude, kSlow}) {
    lb->header()->setSectionResizeMode(c, QHeaderView::Interactive);
    lb->setColumnWidth(c, int(std::ceil(metrics.horizontalAdvance(lb->headerItem()->text(c)))) + 15);
  }
}

void VolumesSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FlowLayouter1->Open();
}

void VolumesSheet::fitToFont(QWidget* parent) {
  // At the designed font the sheet has its designed size and places; at a
  // larger one the heading, the buttons and the + and - buttons grow to
  // their font's line, and the sheet widens to hold the heading on one line
  // where its screen has room (the heading wraps where it has not).
  const QFontMetrics fm(font());
  // A font line of 16 px gives 22 and 20, so the designed 24 and 20 stand; a line of 24 px gives
  // 30 and 28. Both must be set before neededHeight and place, which read them.
  mButtonHeight = std::max(24, fm.height() + 6);
  mToolButtonSize = std::max(20, fm.height() + 4);
  const QSize room = WindowUtilities::RoomOnScreen(parent ? parent->window() : this);
  // Room for the heading on one line, both margins and one spare pixel: a heading of 400 px asks
  // for 441. An empty room sets no upper limit.
  int w = std::max(kMinWidth, fm.horizontalAdvance(Label1->text()) + 2 * kMargin + 1);
  // On a screen narrower than the designed width, as wide as the screen.
  if (!room.isEmpty()) w = std::min(w, room.width());
  const int h = neededHeight(w);
  // Keeps resizeEvent from placing the controls halfway through. The explicit place() below is
  // needed anyway, as a hidden widget gets its resize event only when it is about to be shown.
  mFitting = true;
  setMinimumSize(std::min<int>(kMinWidth, w), h);
  resize(w, h);
  mFitting = false;
  place(size());
}

// Shared by neededHeight and place, so that the height reserved for the heading is the height it
// gets.
int VolumesSheet::headingHeight(int width) const { return std::max(20, Label1->heightForWidth(width - 2 * kMargin)); }

int VolumesSheet::neededHeight(int width) const {
  // The designed list height between the texts above it and the buttons.
  const int exclude = std::max(20, Label2->heightForWidth(width - 2 * kMargin));
  const int note = std::max(36, Label3->heightForWidth(width - 2 * kMargin));
  // Adds to the designed height only what each part has grown, which leaves the list its 125 px.
  // With a heading of 40 px and buttons of 30 px: 280 + 20 + 6 = 306.
  return kMinHeight + (headingHeight(width) - 20) + (exclude - 20) + (note - 36) + (mButtonHeight - 24);
}

void VolumesSheet::place(const QSize& size) {
  // Top down: the three texts, the list; bottom up: the buttons, 13 px above
  // the bottom edge, the list's bottom 15 px above them, the + and - buttons
  // hanging from the list's bottom. At the designed size: the designed
  // places.
  const int inner = size.width() - 2 * kMargin;
  const int heading = headingHeight(size.width());
  Label1->setGeometry(kMargin, 14, inner, heading);
  int y = 14 + heading + 4;
  Label2->setGeometry(kMargin, y, inner, std::max(20, Label2->heightForWidth(inner)));
  // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap. At the
  // designed size: 57 + 1 + 5 = 63.
  y = Label2->geometry().bottom() + 1 + 5;
  Label3->setGeometry(kMargin, y, inner, std::max(36, Label3->heightForWidth(inner)));
  const int listTop = Label3->geometry().bottom() + 1 + 4;
  const int buttonTop = size.height() - 13 - mButtonHeight;
  // The list keeps at least 20 px however low the sheet is. At the designed size buttonTop is 280
  // - 13 - 24 = 243, so the list ends at 228.
  const int listBottom = std::max(listTop + 20, buttonTop - 15);
  lb->setGeometry(kMargin, listTop, inner, listBottom - listTop);
  // The - 1 here and in the next line makes the borders overlap by a pixel: + starts at 227 under
  // a list ending at 228, and - at x 39 beside a + that is 20 wide.
  addRowBut->setGeometry(kMargin, listBottom - 1, mToolButtonSize, mToolButtonSize);
  subRowBut->setGeometry(kMargin + mToolButtonSize - 1, listBottom - 1, mToolButtonSize, mToolButtonSize);
  // The OK button's right edge at the margin, Cancel 12 px left of it; their
  // widths are the flow layout's.
  const int right = size.width() - kMargin;
  acceptBut->setGeometry(right - acceptBut->width(), buttonTop, acceptBut->width(), mButtonHeight);
  cancelBut->setGeometry(acceptBut->x() - 12 - cancelBut->width(), buttonTop, cancelBut->width(), mButtonHeight);
  FlowLayouter1->setGeometry(right + 1 - FlowLayouter1->width(), buttonTop - 3, FlowLayouter1->width(), 17);
}

void VolumesSheet::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Resize events can come before CreateControls has made the list, and during fitToFont, which
  // places the controls itself.
  if (!lb || mFitting) return;
  place(event->size());
}

VolumesSheet* VolumesSheet::Present(QWidget* parent, const SpecialFolderRules* rules, Done done) {
  auto* sheet = new VolumesSheet(parent);
  // Rules go in through addPath, whose result is not looked at: a rule it refuses gets no row and
  // is absent from the group handed back.
  if (rules)
    for (const std::string& path : rules->POSIXPaths()) sheet->addPath(path, rules->Type(path));
  QPointer<VolumesSheet> self(sheet);
  // Holds the sheet by a guarded pointer, as it may be gone when the callback runs; that counts as
  // Cancel. After OK the move leaves mPaths null, so Paths() must not be called from then on.
  UI::Show(sheet, parent, [self, done](int result) {
    const bool accepted = result == QDialog::Accepted && self && self->mAccepted;
    if (!done) return;
    if (accepted)
      done(true, std::move(self->mPaths));
    else
      done(false, nullptr);
  });
  return sheet;
}

// ---------------------------------------------------------------- rules

bool VolumesSheet::isPOSIXPathAVolume(const std::string& path) {
  // Only absolute paths can be volumes. Trailing slashes are then stripped down to a lone "/", so
  // "/Volumes/Data/" is tested as "/Volumes/Data", while "/Volumes/Data/x" has a further slash and
  // must be a mount point to count.
  if (path.empty() || path[0] != '/') return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return true;
  // A volume rule that is not mounted now keeps "/Volumes/<name>".
  static const std::string kVolumes = "/Volumes/";
  if (p.compare(0, kVolumes.size(), kVolumes) == 0 && p.size() > kVolumes.size() &&
      p.find('/', kVolumes.size()) == std::string::npos)
    return true;
  // The mounted volumes are read afresh on each call that the tests on the text alone have not
  // settled.
  const MacFS::VolumeList mounted = MacFS::VolumeList::Current();
  for (const MacFS::Volume& v : mounted.volumes())
    if (v.mountPoint == p) return true;
  return false;
}

std::string VolumesSheet::RowTag(const QTreeWidgetItem* row) {
  return row ? row->data(kWhere, kTagRole).toByteArray().toStdString() : std::string();
}

bool VolumesSheet::addPath(const std::string& path, Handling handling) {
  const bool isVolume = isPOSIXPathAVolume(path);
  if (!isVolume && handling == Handling::SearchSlowly) return false;
  // The group decides first and the row follows only on success, so that no row exists without its
  // rule.
  if (!mPaths->Add(path, handling)) return false;
  std::string shown = path;
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();

  mIgnoreEvents = true;
  auto* row = new QTreeWidgetItem;
  row->setText(kWhere, UITools::PrintedName(shown));
  row->setToolTip(kWhere, UITools::PlainToolTip(UITools::PrintedName(shown)));
  // The tag keeps the path's bytes unchanged, including a trailing slash that the shown text
  // drops. Looking up a rule by the shown text could miss it.
  row->setData(kWhere, kTagRole, QByteArray::fromStdString(path));
  row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  row->setCheckState(kExclude, handling == Handling::Exclude ? Qt::Checked : Qt::Unchecked);
  // A row that is no volume gets no check state in this column at all, and so no box;
  // lb_CellAction tells the two cases apart by whether the data is valid.
  if (isVolume) row->setCheckState(kSlow, handling == Handling::SearchSlowly ? Qt::Checked : Qt::Unchecked);
  lb->addTopLevelItem(row);
  mIgnoreEvents = false;
  return true;
}

void VolumesSheet::addItem(const FolderItem& given) {
  if (given.IsNull()) return;
  FolderItem item = given;
  if (item.IsSymlink()) {
    // An alias stands for what it points to (a dangling one for itself).
    if (char* resolved = ::realpath(item.NativePath().c_str(), nullptr)) {
      item = FolderItem(resolved);
      std::free(resolved);
    }
  }
  if (!item.Directory()) {
    item = item.Parent();
    if (item.IsNull()) return;
  }
  // Exclude is allowed for any folder, so the beep means that the group did not take the path, for
  // instance because it already holds it.
  if (!addPath(FileManager::POSIXPath(item), Handling::Exclude)) QApplication::beep();
}

void VolumesSheet::removeSelected() {
  // Runs from the bottom up, since taking a row out shifts the indexes of those below it.
  // takeTopLevelItem hands over the row, hence the delete, and the tag is read before that.
  for (int i = lb->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* row = lb->topLevelItem(i);
    if (!row->isSelected()) continue;
    mPaths->Remove(RowTag(row));
    delete lb->takeTopLevelItem(i);
  }
  listChanged();
}

void VolumesSheet::listChanged() { subRowBut->setEnabled(!lb->selectedItems().isEmpty()); }

void VolumesSheet::resort() {
  // mSortColumn stays -1 until a heading is clicked; until then rows keep the order in which they
  // were added.
  if (mSortColumn >= 0) lb->sortItems(mSortColumn, mSortOrder);
}

// ---------------------------------------------------------------- handlers

void VolumesSheet::acceptBut_Action() {
  // Set before accept(), because Present's callback asks for both the dialog's result and this
  // flag.
  mAccepted = true;
  accept();
}

void VolumesSheet::cancelBut_Action() {
  mAccepted = false;
  reject();
}

void VolumesSheet::addRowBut_Action() {
  auto* dialog = new QFileDialog(this);
  FileTypeChoice::SetUpOpenDialog(dialog, FileTypes::SpecialFolder());
  dialog->setDirectory(QStringLiteral("/"));
  QPointer<QFileDialog> chooser(dialog);
  UI::Show(dialog, this, [this, chooser](int result) {
    if (result != QDialog::Accepted || !chooser) return;
    const QStringList chosen = chooser->selectedFiles();
    if (chosen.isEmpty()) return;
    // Takes the first chosen entry only, turned from QString into the file system's byte form.
    addItem(FolderItem(QFile::encodeName(chosen.first()).toStdString()));
    resort();
  });
}

void VolumesSheet::lb_DropObject(const std::vector<std::string>& paths) {
  // A refused path beeps on its own and the rest are still added; sorting waits until all are in.
  for (const std::string& p : paths) addItem(FolderItem(p));
  resort();
}

bool VolumesSheet::lb_KeyDown(int key) {
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
    removeSelected();
    return true;
  }
  return false;
}

void VolumesSheet::lb_CellAction(int row, int column) {
  // indexOfTopLevelItem answers -1 for an item that is not in the list, and changes in the Where
  // column concern no rule.
  if (mIgnoreEvents || (column != kExclude && column != kSlow) || row < 0) return;
  QTreeWidgetItem* item = lb->topLevelItem(row);
  if (!item) return;
  mIgnoreEvents = true;
  // Gives the opposite box: 1 + 2 - 1 = 2 for Exclude, 1 + 2 - 2 = 1 for Slow. Ticking one clears
  // the other, but only where that box exists, as setting a state would create it. mIgnoreEvents
  // stops the clearing from entering this handler again.
  const int other = kExclude + kSlow - column;
  if (item->checkState(column) == Qt::Checked && item->data(other, Qt::CheckStateRole).isValid())
    item->setCheckState(other, Qt::Unchecked);
  mIgnoreEvents = false;
  // Read from the boxes after the clearing: ticking Slow on an excluded volume ends as
  // SearchSlowly. With both boxes empty the row stays and its rule becomes None.
  Handling h = Handling::None;
  if (item->checkState(kExclude) == Qt::Checked)
    h = Handling::Exclude;
  else if (item->data(kSlow, Qt::CheckStateRole).isValid() && item->checkState(kSlow) == Qt::Checked)
    h = Handling::SearchSlowly;
  mPaths->Update(RowTag(item), h);
}

QMenu* VolumesSheet::lb_ConstructContextualMenu() {
  auto* menu = new QMenu(this);
  // The handler goes by the tag in the action's data, so translated titles do not affect it.
  menu->addAction(Tr::Reveal_in_Finder())->setData(QStringLiteral("reveal"));
  menu->addSeparator();
  menu->addAction(Tr::Remove())->setData(QStringLiteral("remove"));
  return menu;
}

void VolumesSheet::lb_ContextualMenuAction(const QString& tag) {
  if (tag == QLatin1String("reveal")) {
    // Each folder is asked for on its own; that none showed is said once
    // for the whole request, and only while the sheet is still up.
    auto said = std::make_shared<bool>(false);
    // The flag is shared by all copies of this callback, and being on the heap it outlives this
    // method should an answer come later.
    const FinderAppleEvents::NotShown notShown = [sheet = QPointer<VolumesSheet>(this), said] {
      if (!sheet || *said) return;
      *said = true;
      UITools::ShowMsg(sheet, Tr::ModificationFailure_Title(), Tr::FileManagerDidNotShow());
    };
    for (int i = lb->topLevelItemCount() - 1; i >= 0; --i) {
      QTreeWidgetItem* row = lb->topLevelItem(i);
      if (!row->isSelected()) continue;
      try {
        FinderAppleEvents::RevealItemInFinder(FileManager::FolderItemFromPOSIXPath(RowTag(row)), true, notShown);
      } catch (...) {
        // One folder that cannot be shown does not stop the others.
      }
    }
  } else if (tag == QLatin1String("remove")) {
    removeSelected();
  }
}
