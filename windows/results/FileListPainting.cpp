// FileListBox: cell painting and help tags.
//
// Every cell is drawn by the list's delegate: the background (alternating
// rows, the sorted column a little darker, the drop-target row), in the
// first column the disclosure triangle of a folder row (the tree), the
// item's icon and its label highlight, then the text in the colour the row
// calls for. Nothing here reads a file: texts come from the column functions
// with the list's cell reference, icons from FoundItemIcons (generic until
// the collector has made the real one), and pixmaps from a cache keyed by the
// icon's identity and size.
#include <QCache>
#include <QDateTime>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Color.h"
#include "core/Config.h"
#include "core/Tr.h"
#include "fs/CatalogInfo.h"
#include "results/CollectionManager.h"
#include "results/FoundItemIcons.h"
#include "windows/results/FileListBox.h"
#include "windows/results/ViewCellRef.h"

namespace {

QColor qcolor(Color c) { return QColor(c.Red(), c.Green(), c.Blue()); }

// The pixmaps of icons, shared by every list: an icon's identity changes
// whenever it is rendered anew, so a key never shows a stale picture.
QCache<quint64, QPixmap>& pixmapCache() {
  static QCache<quint64, QPixmap> cache(4000);
  return cache;
}

class FileListDelegate : public QStyledItemDelegate {
 public:
  explicit FileListDelegate(FileListBox* list) : QStyledItemDelegate(list), mList(list) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    FileListBox* l = mList;
    const int row = index.row(), col = index.column();
    FileListModel* m = l->Model();
    const FileListModel::RowInfo info = m->Info(row);
    if (col == 0) l->NoteScrollForPaint();
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    QColor bg;
    if (l->CellBackgroundColor(row, col, selected, bg)) p->fillRect(rect, bg);
    if (selected && row != l->DragHilightRow()) {
      const bool active = (option.state & QStyle::State_Active) && l->hasFocus();
      p->fillRect(rect, option.palette.color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    }
    if (!info.item) return;  // a row without item paints its background only
    FoundItem& item = *info.item;

    const int h = rect.height();
    int textLeft = rect.left() + 4;
    QFont font = option.font;
    if (info.italic)
      font.setItalic(true);
    else if (info.bold && col == 0)
      font.setBold(true);
    p->setFont(font);
    const QString text = m->CellText(row, col);

    if (col == 0) {
      int x = rect.left();
      if (l->IsHierarchical()) {
        x += info.indent * 16;
        if (info.folderRow) {
          // The disclosure triangle.
          p->save();
          p->setRenderHint(QPainter::Antialiasing);
          p->setPen(Qt::NoPen);
          p->setBrush(selected ? option.palette.color(QPalette::HighlightedText) : QColor(0x70, 0x70, 0x70));
          const QPointF c(x + 8, rect.top() + h / 2.0);
          QPolygonF tri;
          if (info.expanded)
            tri << QPointF(c.x() - 4, c.y() - 2) << QPointF(c.x() + 4, c.y() - 2) << QPointF(c.x(), c.y() + 3);
          else
            tri << QPointF(c.x() - 2, c.y() - 4) << QPointF(c.x() + 3, c.y()) << QPointF(c.x() - 2, c.y() + 4);
          p->drawPolygon(tri);
          p->restore();
        }
        x += 16;
      } else {
        x += info.indent * 10;
      }
      const bool dimmed = item.StoredIsHidden() || (!l->IsHierarchical() && item.IsInsideHidden());
      if (ViewCellRef* cell = l->CellRef()) {
        cell->SetRow(row);
        cell->SetCol(0);
      }
      const QPixmap pix = l->IconPixmap(item, dimmed);
      const int size = l->IconSize();
      if (!pix.isNull()) p->drawPixmap(QRect(x, rect.top() + (h - size) / 2, size, size), pix);
      textLeft = x + l->DefaultRowHeight() + 2;
      Color lc;
      if (item.GetLabelColor(lc)) {
        const QFontMetrics fm(font);
        const int w = std::min(fm.horizontalAdvance(text), rect.right() - textLeft - 4);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(qcolor(lc));
        p->drawRoundedRect(QRectF(textLeft - 3, rect.top() + 1, w + 7, l->DefaultRowHeight() - 2), 6, 6);
        p->restore();
      }
    }

    // Text colour: the window's intermediate colour for rows whose item is
    // gone or that only lead to others (unless selected).
    QColor pen = option.palette.color(QPalette::Text);
    if (selected) {
      pen = option.palette.color(QPalette::HighlightedText);
    } else {
      bool dim = !item.Exists();
      if (l->ListKind() == FileListBox::Kind::Tree) dim = dim || item.IsIntermediate() || info.tempIntermediate;
      if (l->ListKind() == FileListBox::Kind::Path) dim = dim || item.IsIntermediate();
      if (dim) pen = l->IntermediateColor();
    }
    p->setPen(pen);
    const bool right = l->ContentType(col) == "size";
    QRect tr = rect;
    if (right) tr.setRight(rect.right() - 2);
    tr.setLeft(col == 0 ? textLeft : rect.left() + 4);
    if (tr.width() <= 0) return;
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, tr.width());
    p->drawText(tr, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(60, mList->DefaultRowHeight());
  }

 private:
  FileListBox* mList;
};

QString describeTime(const MacFS::UTCDateTime& d) {
  const int64_t unix = int64_t(d.Seconds()) - 2082844800LL;
  const QDateTime t = QDateTime::fromSecsSinceEpoch(unix).toLocalTime();
  const QLocale loc;
  return loc.toString(t.date(), QLocale::ShortFormat) + " " + loc.toString(t.time(), QLocale::LongFormat);
}

}  // namespace

QAbstractItemDelegate* FileListBox::createDelegate() { return new FileListDelegate(this); }

bool FileListBox::CellBackgroundColor(int row, int column, bool selected, QColor& out) {
  if (row < 0 || row >= ItemCount()) return false;
  if (row == mDragHilightRow) {
    out = palette().color(QPalette::Highlight);
    return true;
  }
  bool paint = false;
  QColor c(Qt::white);
  if (row % 2 == 1 && !selected) {
    c = qcolor(Config::AlternatingRowColor());
    paint = true;
  }
  if (IsSortedColumn(column) && mKind != Kind::Path) {
    float h, s, v, a;
    c.getHsvF(&h, &s, &v, &a);
    c = QColor::fromHsvF(h, s, v * 0.95f, a);
    paint = true;
  }
  out = c;
  return paint;
}

void FileListBox::NoteScrollForPaint() {
  const int pos = GetScrollPosition();
  if (pos == mLastScrollPos) return;
  mLastScrollPos = pos;
  CollectionManager::RestartInsertingAtFront();
}

QPixmap FileListBox::IconPixmap(FoundItem& item, bool dimmed) {
  const int size = IconSize();
  MacIcon::Ptr icon = FoundItemIcons::Icon(item, mCellRef.get(), dimmed, size, false, false);
  if (!icon) return QPixmap();
  const quint64 key = (quint64(uint32_t(icon->ID())) << 16) | quint64(size & 0xFFFF);
  if (QPixmap* cached = pixmapCache().object(key)) return *cached;
  const QImage img = icon->AsPicture();
  if (img.isNull()) return QPixmap();
  auto* pix = new QPixmap(QPixmap::fromImage(img));
  const QPixmap copy = *pix;
  pixmapCache().insert(key, pix);
  return copy;
}

QString FileListBox::HelpTagText(FoundItem& item) {
  const FolderItem f = item.GetFolderItem();
  if (f.IsNull()) return QString();
  QStringList lines;
  lines << Tr::Name_colon() + QString::fromStdString(item.ClassicName());
  const QLocale loc;
  const int64_t rsrc = item.RsrcLength();
  if (rsrc > 0) {
    lines << QStringLiteral("Size data: ") + loc.toString(qlonglong(item.DataLength())) +
                 ", rsrc: " + loc.toString(qlonglong(rsrc));
  } else {
    const int64_t total = item.TotalSize();
    if (!(total == 0 && item.IsFolder())) lines << Tr::Size_colon() + loc.toString(qlonglong(total)) + Tr::bytes();
  }
  lines << Tr::Created() + describeTime(item.CreationDate());
  if (item.ModDate().Seconds() != item.CreationDate().Seconds()) lines << Tr::Modified() + describeTime(item.ModDate());
  struct stat st {};
  if (::lstat(f.NativePath().c_str(), &st) == 0) {
    QString owner = QString::number(st.st_uid), groupName = QString::number(st.st_gid);
    if (const passwd* pw = ::getpwuid(st.st_uid)) owner = QString::fromLocal8Bit(pw->pw_name);
    if (const struct group* gr = ::getgrgid(st.st_gid)) groupName = QString::fromLocal8Bit(gr->gr_name);
    lines << Tr::Owner() + owner + Tr::Group() + groupName;
    lines << Tr::Permissions() + QString::number(st.st_mode & 07777, 8);
  }
  lines << QStringLiteral("Node ID: ") + QString::number(item.NodeID());
  if (S_ISLNK(st.st_mode)) {
    char buf[4096];
    const ssize_t n = ::readlink(f.NativePath().c_str(), buf, sizeof buf - 1);
    if (n >= 0) {
      QString target = QString::fromLocal8Bit(buf, int(n));
      lines << Tr::Original_0().replace("$0", target.isEmpty() ? QStringLiteral("?") : target);
    }
  }
  return lines.join('\n');
}

bool FileListBox::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    if (!mTooltips) {
      QToolTip::hideText();
      return true;
    }
    try {
      const int row = rowAt(he->pos().y());
      FoundItem* item = mModel->ItemPtr(row);
      const QString text = item ? HelpTagText(*item) : QString();
      if (text.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(
            he->globalPos(), text, viewport(),
            visualRect(mModel->index(row, 0)).united(visualRect(mModel->index(row, std::max(0, MaxColumn())))));
    } catch (...) {}
    return true;
  }
  return QTableView::viewportEvent(e);
}
