/*
 * Runs context menus without blocking: PopUp shows the menu and hands over the result from a zero
 * timer started when the menu hides. Delayed submenus rely on the same open and hide signals: the
 * first opening queues the fill, and hiding or destruction stops one that is still queued. The
 * fill itself runs through populateSubmenu, which gives the submenu to the caller's procedure.
 */
#include "ui/MyMenu.h"

#include <QFontDatabase>
#include <QPointer>
#include <QTimer>

#include "core/StandardDeferrer.h"
#include "core/Tr.h"
#include "ui/MyMenuItem.h"

namespace MenuUtilities {

MyMenu::MyMenu(QWidget* parent) : QMenu(parent) {
  connect(this, &QMenu::aboutToShow, this, [this] { willOpen(); });
  connect(this, &QMenu::aboutToHide, this, [this] { didClose(); });
}

MyMenu::MyMenu(const QString& title, QWidget* parent) : MyMenu(parent) { setTitle(title); }

MyMenu::~MyMenu() {
  if (mDeferredPopulate) {
    mDeferredPopulate->Stop();
    mDeferredPopulate.reset();
  }
}

MyMenuItem* MyMenu::AppendItem(const QString& text, int tag, bool enabled) {
  auto* item = new MyMenuItem(text, tag, this);
  if (!enabled) item->setEnabled(false);
  AppendItem(item);
  return item;
}

void MyMenu::AppendItem(QAction* item) {
  if (!item) return;
  // MyMenuItem finds its menu through its parent, so an item without one gets this menu. An item
  // that already has a parent keeps it.
  if (!item->parent()) item->setParent(this);
  addAction(item);
}

void MyMenu::AppendSeparator() { addSeparator(); }

void MyMenu::AppendSubMenu(MyMenu* submenu) {
  if (!submenu) return;
  submenu->mIsSubMenu = true;
  // The one-argument setParent would clear the window flags and turn the popup into an embedded
  // child. The parent link is also what a chosen item climbs to reach the top menu.
  submenu->setParent(this, submenu->windowFlags());
  addMenu(submenu);
}

MyMenu* MyMenu::AppendDelayedSubMenu(const QString& text, PopulateSubMenuProc populate, const QVariant& value) {
  auto* sub = new MyMenu(text);
  sub->mPopulateMenu = std::move(populate);
  sub->mPopulatePending = true;
  sub->mData = value;
  sub->AppendItem(Tr::Fetching(), 0, false);
  AppendSubMenu(sub);
  return sub;
}

void MyMenu::EnableServicesMenu(std::function<std::vector<std::string>()> items) { mFiles = std::move(items); }

void MyMenu::SetFontAndSize(const QString& name, double size) {
  if (name == "System" || name == "SmallSystem") {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(size > 0 ? size : (name == "System" ? 13 : 11));
    mFont = f;
    mHasFont = true;
  } else if (QFontDatabase::hasFamily(name)) {
    mFont = QFont(name);
    if (size > 0) mFont.setPointSizeF(size);
    mHasFont = true;
  } else {
    mHasFont = false;
  }
}

void MyMenu::PopUp(QWidget* window, const QPoint& globalPos, std::function<void(int)> done) {
  mResult = 0;
  if (mHasFont) setFont(mFont);
  QPointer<QWidget> context(window);
  // A null QPointer alone can't tell a window that was destroyed from one that was never given;
  // only the first drops the answer.
  const bool hadContext = window != nullptr;
  auto fired = std::make_shared<bool>(false);
  // The chosen item's action runs right after the menu hides: the answer
  // goes out on the next turn of the event loop, after it.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(this, &QMenu::aboutToHide, this, [this, context, hadContext, done, fired, connection] {
    // One connection serves one PopUp; left in place, it would report again on the next hide.
    disconnect(*connection);
    QTimer::singleShot(0, this, [this, context, hadContext, done, fired] {
      if (*fired) return;
      *fired = true;
      if (hadContext && !context) return;
      if (done) done(mResult);
    });
  });
  popup(globalPos);
}

int MyMenu::PopUpAt(int, int) { return 0; }

void MyMenu::willOpen() {
  if (!mPopulateMenu || !mPopulatePending) return;
  mPopulatePending = false;
  if (mDeferredPopulate) return;
  QPointer<MyMenu> self(this);
  mDeferredPopulate = StandardDeferrer::Enqueue(
      [self](const QVariant& value) {
        if (self) self->populateSubmenu(value);
      },
      mData, 0);
}

void MyMenu::didClose() {
  if (mDeferredPopulate) {
    mDeferredPopulate->Stop();
    mDeferredPopulate.reset();
  }
}

void MyMenu::populateSubmenu(const QVariant& value) {
  // Dropped first, so that a hide during the fill finds nothing to stop.
  mDeferredPopulate.reset();
  if (mPopulateMenu) mPopulateMenu(this, value);
}

}  // namespace MenuUtilities
