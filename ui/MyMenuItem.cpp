/*
 * Routes a chosen item either to its callback or, by climbing the chain of submenus, to the top
 * menu, whose PopUp reports the tag. Both constructors connect the trigger to the same handler.
 */
#include "ui/MyMenuItem.h"

#include <utility>

#include "ui/MyMenu.h"

namespace MenuUtilities {

MyMenuItem::MyMenuItem(const QString& title, int tag, QObject* parent) : QAction(title, parent), mTag(tag) {
  connect(this, &QAction::triggered, this, [this] { chosen(); });
}

MyMenuItem::MyMenuItem(const QString& title, const QIcon& image, MenuFileProc callback, FolderItem file,
                       QObject* parent)
    : QAction(image, title, parent), mFile(std::move(file)), mCallback(std::move(callback)) {
  connect(this, &QAction::triggered, this, [this] { chosen(); });
}

void MyMenuItem::chosen() {
  auto* holder = qobject_cast<MyMenu*>(parent());
  if (mCallback) {
    mCallback(this, mFile, holder);
    return;
  }
  // The tag goes to the top menu, whatever the depth of submenus.
  MyMenu* top = holder;
  // From an item two submenus deep this climbs two parents; the first menu not marked as a submenu
  // takes the tag.
  while (top && top->IsSubMenu()) {
    auto* up = qobject_cast<MyMenu*>(top->parent());
    if (!up) break;
    top = up;
  }
  if (top) top->setResult(mTag);
}

}  // namespace MenuUtilities
