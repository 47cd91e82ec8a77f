// The where pop-up: its volume rows, the folder row and its chooser, drops
// of folders and volumes, and the places a search is to go through.
#include "windows/find/FindWinInternal.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cstdlib>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/Exceptions.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "fs/CFURL.h"
#include "fs/SearchFS.h"
#include "fs/Volumes.h"
#include "search/SourceChoice.h"
#include "ui/AsyncDialog.h"
#include "ui/FileTypeChoice.h"
#include "ui/FolderChooser.h"
#include "ui/PrintedText.h"
#include "ui/FinderAppleEvents.h"
#include "windows/find/FindServices.h"
#include "windows/find/FindVolumes.h"

using namespace FindWinDetail;

QString FindWin::sFolderChooserPlace;

namespace {

std::string PathOfUrl(const QUrl& url) { return CoreFoundation::LocalPathOfURL(url); }

bool ShiftOrAlt() {
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  return (m & (Qt::ShiftModifier | Qt::AltModifier)) != 0;
}

}  // namespace

// ------------------------------------------------------------------ where

void FindWin::rebuildWhereMenu() {
  try {
    int selected = mWherePop->currentIndex();
    std::shared_ptr<const FindVolumes::List> list;
    int32_t seed = 0;
    FindVolumes::Retrieve(list, seed);
    if (seed == mVolsSeed) return;
    mVolsSeed = seed;
    mIgnoreEvents = true;
    while (mWherePop->count() > mFirstVolIdx) mWherePop->removeItem(mWherePop->count() - 1);
    const std::vector<std::string> forcedSlow = Config::NoFastSearchOnVolNames();
    const MacFS::VolumeList volumes = MacFS::VolumeList::Current();
    for (const FindVolumes::Entry& e : *list) {
      const std::string diskName = e.mountPoint == "/" ? e.name : Platform::NameOf(e.mountPoint);
      QString mark;
      if (std::find(forcedSlow.begin(), forcedSlow.end(), diskName) != forcedSlow.end()) {
        mark = Tr::forcedSlow();
      } else if (!MacFS::VolSupportsCatalogSearch(e.vRefNum)) {
        // searchfs is only asked of local volumes: never touch a network
        // mount on this thread.
        const MacFS::Volume* v = volumes.ByRefNum(e.vRefNum);
        const bool local = v && !v->network();
        if (!local || !SearchFS::Supported(e.mountPoint)) mark = Tr::slow();
      }
      mWherePop->addItem(Tr::on_disk() + UITools::PrintedName(e.name) + mark, QByteArray::fromStdString(e.mountPoint));
    }
    if (selected < 0 || selected >= mWherePop->count()) selected = SourceChoice::kLocalDisks;
    mWherePop->setCurrentIndex(selected);
    mIgnoreEvents = false;
  } catch (const std::exception& e) {
    mIgnoreEvents = false;
    Exceptions::SystemDebugLog(std::string("FindWin.rebuildWhereMenu (all): ") + e.what());
  }
}

void FindWin::wherePopSelected(int row) {
  const bool addToCurrent = ShiftOrAlt();
  if (mIgnoreEvents) return;
  if (row == SourceChoice::kFolderRow) {
    QFileDialog* chooser = UI::MakeFolderChooser(this);
    // Where the user last chose a folder, else the home folder (in the root
    // copy the invoking user's): never the program's working folder.
    const QString home = QFile::decodeName(QByteArray::fromStdString(App::HomeFolder()));
    UI::SetFolderChooserPlace(chooser, sFolderChooserPlace.isEmpty() ? home : sFolderChooserPlace, home);
    QPointer<QFileDialog> guard(chooser);
    UI::Show(chooser, this, [this, guard, addToCurrent](int result) {
      if (mClosing || result != QDialog::Accepted || !guard || guard->selectedFiles().isEmpty()) return;
      sFolderChooserPlace = guard->directory().absolutePath();
      const std::string folder = QFile::encodeName(guard->selectedFiles().first()).toStdString();
      SetWhereFolder(SearchSourcesGroup(folder), addToCurrent);
      SetUserEnteredData(true);
      updateControlsState();
    });
  }
  SetUserEnteredData(true);
  updateControlsState();
}

void FindWin::SetWhereFolder(SearchSourcesGroup group, bool addToCurrent) {
  mIgnoreEvents = true;
  const int current = mWherePop->currentIndex();
  if (addToCurrent) {
    if (current == SourceChoice::kFolderRow && mFolderGroup) {
      group.AddGroup(&*mFolderGroup);
    } else if (current >= mFirstVolIdx) {
      group.AddItem(mWherePop->itemData(current).toByteArray().toStdString());
    }
  }
  if (group.ItemCount() == 1) {
    // The root folder of a listed volume selects that volume's row (the
    // mount points compare as text: no system call on a network mount).
    for (int r = mFirstVolIdx; r < mWherePop->count(); ++r) {
      if (mWherePop->itemData(r).toByteArray().toStdString() == group.SingleItem()) {
        mWherePop->setCurrentIndex(r);
        mIgnoreEvents = false;
        return;
      }
    }
  }
  // The root folder is named by its volume's name, as its row shows it.
  std::shared_ptr<const FindVolumes::List> volumes;
  int32_t seed = 0;
  FindVolumes::Retrieve(volumes, seed);
  auto nameOf = [&](const std::string& item) {
    if (item == "/" && volumes)
      for (const FindVolumes::Entry& e : *volumes)
        if (e.mountPoint == item) return UITools::PrintedName(e.name);
    return NameOfPath(item);
  };
  QStringList names;
  for (const std::string& item : group.Items()) names << nameOf(item);
  mWherePop->setItemText(SourceChoice::kFolderRow, Tr::inside() + names.join(", "));
  mFolderGroup = std::move(group);
  mWherePop->setCurrentIndex(SourceChoice::kFolderRow);
  mIgnoreEvents = false;
}

void FindWin::DropOnWherePop(const std::vector<std::string>& paths, bool addToCurrent) {
  std::vector<std::string> items;
  for (const std::string& p : paths) {
    // A symbolic link stands for what it points to; a link to nothing, or
    // a missing item, is left out.
    char* real = p.empty() ? nullptr : ::realpath(p.c_str(), nullptr);
    if (!real) continue;
    items.emplace_back(real);
    std::free(real);
  }
  if (items.empty()) return;
  SetWhereFolder(SearchSourcesGroup(items), addToCurrent);
  SetUserEnteredData(true);
  updateControlsState();
}

bool FindWin::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mWherePop) {
    switch (event->type()) {
      case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        // Any item is a place to search (a file stands for its folder).
        mWhereDropUsable = !FileTypeChoice::AcceptedPaths(e->mimeData(), FileTypes::Any()).empty();
        if (mWhereDropUsable) {
          e->acceptProposedAction();
          mWherePop->setStyleSheet("QComboBox { border: 2px solid #888888; border-radius: 4px; }");
        }
        return true;
      }
      case QEvent::DragMove: {
        // Shift pressed over the pop-up (to add the folders) makes a file
        // manager offer only a move: the drop is taken with the action
        // offered now, not the one the drag entered with.
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (mWhereDropUsable)
          e->acceptProposedAction();
        else
          e->ignore();
        return true;
      }
      case QEvent::DragLeave: mWherePop->setStyleSheet(QString()); return true;
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        mWherePop->setStyleSheet(QString());
        std::vector<std::string> paths;
        // A list of URLs, never text split at line ends.
        for (const QUrl& u : e->mimeData()->urls()) {
          std::string p = PathOfUrl(u);
          if (!p.empty()) paths.push_back(std::move(p));
        }
        const bool add = (e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) != 0;
        DropOnWherePop(paths, add);
        e->acceptProposedAction();
        return true;
      }
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

std::optional<std::vector<std::string>> FindWin::chosenSourceVolumes() {
  const int row = mWherePop->currentIndex();
  if (row == SourceChoice::kFolderRow && mFolderGroup) return mFolderGroup->Clone().Items();
  if (row >= mFirstVolIdx) return std::vector<std::string>{mWherePop->itemData(row).toByteArray().toStdString()};
  if (row == SourceChoice::kFinderSelection) {
    std::string text = FinderAppleEvents::GetFinderSelection();
    if (text.empty()) text = FinderAppleEvents::GetFinderFrontWin();
    // One POSIX path per line, as raw bytes (CR, LF and CR LF all end a line).
    std::vector<std::string> paths;
    std::string line;
    for (char c : text + "\n") {
      if (c == '\n' || c == '\r') {
        if (!line.empty()) paths.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    std::vector<std::string> folders = SourceChoice::FoldersOfSelection(paths);
    if (folders.empty()) {
      FindServices::Beep();
      return std::nullopt;
    }
    return folders;
  }
  return SourceChoice::VolumesOfRow(row);
}

std::vector<std::string> FindWin::fallbackSources() {
  std::vector<std::string> out;
  try {
    const PlistValue v = App::Prefs().Value(PrefKey::FallbackSearchPaths);
    if (const PlistValue::Array* a = v.ArrayPtr()) {
      for (const PlistValue& p : *a) {
        const std::string path = p.ToString();
        if (!path.empty() && IsFolder(path)) out.push_back(path);
      }
    }
  } catch (const std::exception& e) {
    FindServices::Beep();
    Exceptions::SystemDebugLog(std::string("Getting 'Fallback Search Paths': ") + e.what());
  }
  return out;
}
