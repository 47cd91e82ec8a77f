#pragma once
// MenuUtilities::MyMenuItem — an item of a MyMenu (MyMenu.h): chosen, it
// reports its tag to the top menu, or runs its callback with its file instead.
//
// GUI thread only.
#include <QAction>
#include <functional>

#include "fs/FolderItem.h"

namespace MenuUtilities {

class MyMenu;

class MyMenuItem : public QAction {
  Q_OBJECT
 public:
  /// Runs instead of reporting a tag: the item, its file, the menu that
  /// holds it.
  using MenuFileProc = std::function<void(MyMenuItem* item, const FolderItem& file, MyMenu* menu)>;

  MyMenuItem(const QString& title, int tag, QObject* parent = nullptr);
  MyMenuItem(const QString& title, const QIcon& image, MenuFileProc callback, FolderItem file,
             QObject* parent = nullptr);

  int Tag() const { return mTag; }
  const FolderItem& File() const { return mFile; }

 private:
  void chosen();

  int mTag = 0;
  FolderItem mFile;
  MenuFileProc mCallback;
};

}  // namespace MenuUtilities
