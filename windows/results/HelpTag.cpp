/*
 * Builds the text of an item's help tag on a background thread and shows it once it is back on the
 * event loop. Each request and each hide advances one counter; a finished text is shown only if
 * its number is still the latest. An empty text, from an item without a file or from an exception,
 * hides the tag instead.
 */
#include "windows/results/HelpTag.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QToolTip>
#include <QWidget>
#include <grp.h>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

#include <vector>

#include "core/HookSlot.h"
#include "core/Tr.h"
#include "fs/CatalogInfo.h"
#include "fs/Ref.h"
#include "ui/OffLoop.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"

namespace {

HookSlot<std::function<void()>> gReadHook;

// Tags asked for or hidden so far (GUI thread): a tag that comes back shows
// only when none came after it.
uint64_t gLatest = 0;

QString describeTime(const MacFS::UTCDateTime& d) {
  // The item's dates count from the start of 1904, Qt's from 1970; the constant is the seconds
  // between them. A count of 2082844800 therefore gives 0, and an earlier date comes out negative.
  const int64_t unix = int64_t(d.Seconds()) - 2082844800LL;
  const QDateTime t = QDateTime::fromSecsSinceEpoch(unix).toLocalTime();
  const QLocale loc;
  return loc.toString(t.date(), QLocale::ShortFormat) + " " + loc.toString(t.time(), QLocale::LongFormat);
}

// getpwuid and getgrgid share one buffer per process; these keep their own.
QString ownerName(uint32_t uid) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // A missing entry returns 0 with a null result, so both are tested; otherwise the number stands
  // in for the name. The name points into buf and must be copied before returning.
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return QString::fromLocal8Bit(pw.pw_name);
  return QString::number(uid);
}

QString groupName(uint32_t gid) {
  std::vector<char> buf(16384);
  group gr{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return QString::fromLocal8Bit(gr.gr_name);
  return QString::number(gid);
}

}  // namespace

void HelpTag::setReadHook(std::function<void()> hook) { gReadHook.Set(std::move(hook)); }

QString HelpTag::DescribeOSType(uint32_t code) {
  // The highest byte comes first: 0x54455854 reads TEXT.
  const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
  for (char b : bytes)
    if (static_cast<unsigned char>(b) < 32) return QStringLiteral("0000000") + QString::number(code, 16).toUpper();
  return QString::fromLatin1(bytes, 4);
}

QString HelpTag::Text(FoundItem& item) {
  gReadHook.Call();
  const FolderItem f = item.GetFolderItem();
  if (f.IsNull()) return QString();
  QStringList lines;
  lines << Tr::Name_colon() + UITools::PrintedName(item.ClassicName());
  const QLocale loc;
  const int64_t rsrc = item.RsrcLength();
  if (rsrc > 0) {
    lines << Tr::Size_data() + loc.toString(qlonglong(item.DataLength())) + Tr::rsrc() + loc.toString(qlonglong(rsrc));
  } else {
    const int64_t total = item.TotalSize();
    // A folder with a total of 0 gets no size line, while an empty file still shows 0.
    if (!(total == 0 && item.IsFolder())) lines << Tr::Size_colon() + loc.toString(qlonglong(total)) + Tr::bytes();
  }
  lines << Tr::Created() + describeTime(item.CreationDate());
  if (item.ModDate().Seconds() != item.CreationDate().Seconds()) lines << Tr::Modified() + describeTime(item.ModDate());
  // The link itself is examined, not its target, so owner and permissions below are the link's
  // own. Without a reference or catalog information those lines are left out and the rest of the
  // tag remains.
  const std::optional<MacFS::Ref> ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(f.NativePath());
  bool isLink = false;
  if (const auto info = ref ? ref->CatalogInfo(MacFS::kFSCatInfoPermissions | MacFS::kFSCatInfoFinderInfo)
                            : std::optional<MacFS::FSCatalogInfo>()) {
    const MacFS::BSDInfo& bsd = info->permissions;
    lines << Tr::Owner() + ownerName(bsd.ownerID) + Tr::Group() + groupName(bsd.groupID);
    // The mask drops the file type bits: 0100644 is shown as 644.
    lines << Tr::Permissions() + QString::number(bsd.fileMode & 07777, 8);
    const uint32_t type = info->finderInfo.fdType, creator = info->finderInfo.fdCreator;
    if (type != 0 || creator != 0) lines << Tr::Creator() + DescribeOSType(creator) + Tr::Type() + DescribeOSType(type);
    isLink = info->IsSymlink();
  }
  lines << QStringLiteral("Node ID: ") + QString::number(item.NodeID());
  if (isLink) {
    char buf[4096];
    // readlink writes no terminating zero, so the target is taken by the returned length. On
    // failure the line is left out.
    const ssize_t n = ::readlink(f.NativePath().c_str(), buf, sizeof buf - 1);
    if (n >= 0) {
      const QString target = UITools::PrintedName(std::string_view(buf, size_t(n)));
      lines << Tr::Original_0().replace("$0", target.isEmpty() ? QStringLiteral("?") : target);
    }
  }
  return lines.join('\n');
}

void HelpTag::Show(QWidget* view, FoundItem::Ptr item, const QPoint& globalPos, const QRect& rect) {
  if (!view || !item) {
    Hide();
    return;
  }
  // If this request gets 5 and Hide then raises the counter to 6, the text of 5 is dropped when it
  // arrives.
  const uint64_t asked = ++gLatest;
  // The item's facts are read from disk off the event loop; the tag shows
  // only while the view exists and no newer one was asked for.
  UI::OffLoop(
      "zv-helptag", view,
      [item = std::move(item)] {
        try {
          return Text(*item);
        } catch (...) {
          return QString();
        }
      },
      [view, globalPos, rect, asked](const QString& text) {
        if (asked != gLatest) return;
        if (text.isEmpty())
          QToolTip::hideText();
        else
          UITools::ShowPlainToolTip(globalPos, text, view, rect);
      });
}

void HelpTag::Hide() {
  ++gLatest;
  QToolTip::hideText();
}
