/*
 * Turns a dropped file into one attribute of that file, written as the value of a control.
 * SetDropType hangs this object on the target as an event filter; eventFilter then asks accepts
 * whether the first URL of a drag fits, and hands the drop to DropPath. DropPath sets a pop-up row
 * or a button's file directly, or carries a date to the picker or text to an edit field. The
 * target sits in a QPointer, so a destroyed control reads as null and is skipped.
 */
#include "ui/FileDropEditFieldHelper.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "fs/CFURL.h"
#include "fs/CatalogInfo.h"
#include "fs/FileManager.h"
#include "fs/FileOps.h"
#include "fs/Ref.h"
#include "fs/Volumes.h"
#include "search/SearchCriteria.h"
#include "ui/EinhugurDatePicker.h"
#include "ui/FileButton.h"
#include "ui/FileTypeChoice.h"
#include "ui/SearchField.h"

namespace {
using namespace MacFS;

// Reads the entry at the path itself: a symbolic link gives its own dates, sizes and ids unless
// DropPath has already followed it.
std::optional<FSCatalogInfo> catalogOf(const FolderItem& item, uint32_t which) {
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(item.NativePath());
  if (!ref) return std::nullopt;
  return ref->CatalogInfo(which);
}

QString fourCharCode(uint32_t code) {
  if (code == 0) return {};
  std::string s;
  // The highest byte comes first, so 0x54455854 gives "TEXT". Latin-1 turns each byte into exactly
  // one character, also above 0x7F.
  for (int shift = 24; shift >= 0; shift -= 8) s += char((code >> shift) & 0xFF);
  return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Seconds since 1904 to a local date-time; nothing for a zero date.
std::optional<QDateTime> dateOf(const UTCDateTime& d) {
  if (d.IsZero()) return std::nullopt;
  constexpr int64_t k1904To1970 = 2082844800;
  // Signed arithmetic lets dates before 1970 come out negative instead of wrapping: 2082844860
  // gives 60, one minute into 1970 UTC, and 2082844799 gives -1.
  const int64_t unixSecs = int64_t(d.Seconds()) - k1904To1970;
  return QDateTime::fromSecsSinceEpoch(unixSecs).toLocalTime();
}

}  // namespace

FileDropEditFieldHelper::FileDropEditFieldHelper(QObject* parent) : QObject(parent) {}

FileDropEditFieldHelper::~FileDropEditFieldHelper() {
  if (mEditCtrl) mEditCtrl->removeEventFilter(this);
}

void FileDropEditFieldHelper::SetDropType(DropTypes type, QWidget* target) {
  // The old control loses the filter but keeps its acceptDrops setting. Naming the same control
  // again does not double the filter: Qt moves an installed one instead.
  if (mEditCtrl && mEditCtrl != target) mEditCtrl->removeEventFilter(this);
  mDropType = type;
  mEditCtrl = target;
  if (target) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
  }
}

// The application row takes desktop entries (or links to one); every other
// row any item.
static const FileTypes::DocumentType& typeOf(FileDropEditFieldHelper::DropTypes type) {
  // Handed on by reference because FileTypeChoice tells types apart by their address.
  return type == FileDropEditFieldHelper::Application ? FileTypes::AnyApplication() : FileTypes::Any();
}

bool FileDropEditFieldHelper::accepts(const QMimeData* data) const {
  if (!mEnabled || mDropType == None || !data || !data->hasUrls()) return false;
  // Only the first item of a drag counts.
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty()) return false;
  const std::string path = CoreFoundation::LocalPathOfURL(urls.first());
  return !path.empty() && FileTypeChoice::Accepts(typeOf(mDropType), path);
}

bool FileDropEditFieldHelper::eventFilter(QObject* watched, QEvent* event) {
  if (watched != mEditCtrl) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
      auto* e = static_cast<QDragMoveEvent*>(event);
      // The item is looked at once per drag, not on every move.
      if (event->type() == QEvent::DragEnter) mDragAccepted = accepts(e->mimeData());
      if (!mDragAccepted) return false;  // the control's own handling
      e->setDropAction(Qt::CopyAction);
      e->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      // Asked afresh, since the item may have changed or the helper been disabled after the drag
      // entered.
      if (!accepts(e->mimeData())) return false;
      // Only the first item of the drag counts.
      DropPath(CoreFoundation::LocalPathOfURL(e->mimeData()->urls().first()), e->modifiers() & Qt::AltModifier);
      e->setDropAction(Qt::CopyAction);
      e->accept();
      return true;
    }
    default: return false;
  }
}

bool FileDropEditFieldHelper::DropPath(const std::string& path, bool followLinks) {
  FolderItem item(path);
  if (item.IsNull() || !item.Exists()) return false;
  if (followLinks) {
    item = Files::FollowAlias(item);
    if (item.IsNull()) return false;
  }
  QWidget* target = mEditCtrl.data();
  if (mDropType == None || !target) return false;

  QString text;
  std::optional<QDateTime> date;
  switch (mDropType) {
    case None: return false;
    case TypeCode:
    case CreatorCode: {
      auto info = catalogOf(item, kFSCatInfoFinderInfo);
      // An unreadable catalog counts as code 0, which becomes empty text and clears the field; the
      // sizes and ids below leave the target untouched instead.
      const uint32_t code = !info ? 0 : mDropType == TypeCode ? info->finderInfo.fdType : info->finderInfo.fdCreator;
      text = fourCharCode(code);
      break;
    }
    case Name: text = QString::fromStdString(item.Name()); break;
    case FileSize:
    case ResourceSize: {
      auto info = catalogOf(item, kFSCatInfoDataSizes | kFSCatInfoRsrcSizes);
      if (!info) return false;
      text = QString::number(mDropType == FileSize ? info->dataLogicalSize : info->rsrcLogicalSize);
      break;
    }
    case Path: text = QString::fromStdString(FileManager::POSIXPath(item)); break;
    case OwnerID:
    case GroupID: {
      auto info = catalogOf(item, kFSCatInfoPermissions);
      if (!info) return false;  // permissions unreadable: nothing changes
      text = QString::number(mDropType == OwnerID ? info->permissions.ownerID : info->permissions.groupID);
      break;
    }
    case ModificationDate:
    case CreationDate: {
      auto info = catalogOf(item, kFSCatInfoContentMod | kFSCatInfoCreateDate);
      if (!info) return false;
      date = dateOf(mDropType == ModificationDate ? info->contentModDate : info->createDate);
      if (!date) return false;  // the item has no such date
      break;
    }
    case Label: {
      auto* popup = qobject_cast<QComboBox*>(target);
      if (!popup) return false;
      // Keeps the label within 0 to 7 before it is turned into a row, so 9 would count as 7.
      const int label = std::clamp(MacFS::Label(item.NativePath()), 0, 7);
      popup->setCurrentIndex(SearchCriteria::IndexOfLabel(label));
      return true;
    }
    case Application: {
      auto* button = qobject_cast<FileButton*>(target);
      if (!button) return false;
      const FolderItem followed = Files::FollowAlias(item);
      if (followed.IsNull()) return false;
      // Tested on what a link leads to, with or without Alt, and tested here as well because
      // DropPath can be called without a drag that passed accepts.
      if (!FileTypeChoice::Accepts(FileTypes::AnyApplication(), followed.NativePath())) return false;
      button->SetTheFile(item);  // a link to an application is kept as the link
      return true;
    }
  }

  // Set only by the two date types, which end here; the types that reach the lines below have text
  // to write.
  if (date) {
    auto* picker = qobject_cast<EinhugurDatePicker*>(target);
    if (!picker) return false;
    picker->SetValue(*date);
    return true;
  }
  text = SearchField::WithoutLineBreakers(text);
  if (auto* line = qobject_cast<QLineEdit*>(target)) {
    line->setText(text);
    // With the whole value selected, the next key typed replaces it.
    line->setSelection(0, int(text.size()));
    return true;
  }
  if (auto* edit = qobject_cast<QPlainTextEdit*>(target)) {
    edit->setPlainText(text);
    edit->selectAll();
    return true;
  }
  if (auto* edit = qobject_cast<QTextEdit*>(target)) {
    edit->setPlainText(text);
    edit->selectAll();
    return true;
  }
  return false;
}
