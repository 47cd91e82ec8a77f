#include "windows/results/QuickLookPanel.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/HookSlot.h"
#include "fs/pictures/Icons.h"
#include "platform/AttributeFile.h"
#include "platform/Privileges.h"
#include "ui/OffLoop.h"
#include "ui/PrintedText.h"
#include "ui/WindowUtilities.h"
#include "windows/results/ItemActions.h"
#include "windows/results/ResultsWin.h"

#ifdef ZV_HAVE_QTPDF
#include <QPdfDocument>
#endif

namespace {

// Whether this thread may read the file with the rights it has now. Not
// access(2) (QFileInfo::isReadable): it asks for the real user and, in the
// root copy, with no capability at all.
bool readable(const std::string& path) {
  const long r = ::syscall(SYS_faccessat2, AT_FDCWD, path.c_str(), R_OK, AT_EACCESS);
  if (r != 0 && errno == ENOSYS) return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
  return r == 0;
}

constexpr qint64 kTextBytes = 64 * 1024;
// The largest picture or document file shown (a picture's pixels are held
// to Qt's own allocation limit besides).
constexpr size_t kMaxShownBytes = size_t(512) << 20;

// The file shown, opened as every file read for an item's look is
// (platform/AttributeFile): without waiting, only a regular file, decided
// before it is opened; what was checked before may have been swapped for a
// FIFO or a device since. With the right to read, the item found itself,
// checked against its identity; what a link names is read as the user.
struct ShownFile {
  ShownFile(const FolderItem& file, size_t maxBytes)
      : fd(Platform::OpenAttributeFile(AT_FDCWD, file.NativePath().c_str(), maxBytes, Platform::FinalLink::Follow,
                                       {file.Device(), file.Inode()})) {}
  ~ShownFile() {
    if (fd >= 0) ::close(fd);
  }
  ShownFile(const ShownFile&) = delete;
  ShownFile& operator=(const ShownFile&) = delete;
  // A name of the open file itself, for readers that take only a path.
  QString procPath() const { return QStringLiteral("/proc/self/fd/") + QString::number(fd); }
  int fd;
};

// The file's type by its name and its first bytes, read as the file shown
// is; by its name alone when it cannot be read so. Never Qt's own reader
// of a path, which opens whatever the path names.
QMimeType typeOf(const FolderItem& file) {
  const QMimeDatabase db;
  const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(file.NativePath()))).fileName();
  const ShownFile shown(file, SIZE_MAX);
  QFile f;
  if (shown.fd >= 0 && f.open(shown.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
    return db.mimeTypeForFileNameAndData(name, &f);
  return db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

constexpr QSize kImageBox(760, 560);
// The gap between two rendered PDF pages.
constexpr int kPageGap = 8;

// Counted on the GUI thread only.
int gDropped = 0;

HookSlot<std::function<void()>> gGate;

std::shared_ptr<const std::function<void()>> previewGate() { return gGate.Get(); }

#ifdef ZV_HAVE_QTPDF
// Loads the document and renders its first pages, kImageBox wide, one below
// the other on a white ground; stops as soon as `wanted` says no. A null
// image: the file is no document Qt PDF reads.
QImage renderPdf(const FolderItem& shown, const std::function<bool()>& wanted, int* pagesOut) {
  *pagesOut = 0;
  const ShownFile file(shown, kMaxShownBytes);
  if (file.fd < 0) return {};
  QPdfDocument doc;
  if (doc.load(file.procPath()) != QPdfDocument::Error::None || doc.pageCount() < 1) return {};
  const int pages = std::min(doc.pageCount(), QuickLookPanel::kPdfPages);
  std::vector<QImage> rendered;
  int height = 0;
  for (int i = 0; i < pages && wanted(); ++i) {
    const QSizeF points = doc.pagePointSize(i);
    if (points.width() <= 0 || points.height() <= 0) break;
    const QSize size(kImageBox.width(), int(points.height() * kImageBox.width() / points.width()));
    QImage page = doc.render(i, size);
    if (page.isNull()) break;
    height += (rendered.empty() ? 0 : kPageGap) + page.height();
    rendered.push_back(std::move(page));
  }
  if (rendered.empty() || !wanted()) return {};
  QImage all(kImageBox.width(), height, QImage::Format_ARGB32_Premultiplied);
  all.fill(Qt::transparent);
  QPainter g(&all);
  int y = 0;
  for (const QImage& page : rendered) {
    g.fillRect(QRect(QPoint(0, y), page.size()), Qt::white);
    g.drawImage(0, y, page);
    y += page.height() + kPageGap;
  }
  g.end();
  *pagesOut = int(rendered.size());
  return all;
}
#endif

// The file's own name as the window shows it: a printed name, so that a
// name's direction override or line feed shows as what it is.
QString shownName(const FolderItem& file) {
  const std::string path = file.NativePath();
  const size_t slash = path.rfind('/');
  return UITools::PrintedName(std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1));
}

}  // namespace

QPointer<QuickLookPanel> QuickLookPanel::gViewer;

bool QuickLookPanel::PdfSupported() {
#ifdef ZV_HAVE_QTPDF
  return true;
#else
  return false;
#endif
}

int QuickLookPanel::DroppedPreviews() { return gDropped; }

void QuickLookPanel::SetPreviewGate(std::function<void()> gate) { gGate.Set(std::move(gate)); }

void QuickLookPanel::Install() {
  ItemActions::SetQuickLookHooks(
      {[] { return IsAvailable(); },
       [](const std::vector<FolderItem>& files, ResultsViewHost* window) { ShowFiles(files, window); }});
}

void QuickLookPanel::ShowFiles(const std::vector<FolderItem>& files, ResultsViewHost* owner) {
  if (!IsAvailable()) return;
  Close();
  auto* panel = new QuickLookPanel(files, owner);
  gViewer = panel;
  panel->show();
  panel->raise();
  panel->activateWindow();
  panel->mCloseCheckTimer.start();
}

void QuickLookPanel::Close() {
  if (!gViewer) return;
  QuickLookPanel* p = gViewer;
  gViewer = nullptr;
  // The dropped panel's own check stops with it: it never runs again.
  p->mCloseCheckTimer.stop();
  p->hide();
  p->deleteLater();
}

bool QuickLookPanel::IsVisible() { return gViewer && gViewer->isVisible() && gViewer->isActiveWindow(); }

QPoint QuickLookPanel::PlaceOnScreen(const QRect& window, const QSize& panel, const std::vector<QRect>& screens) {
  QPoint at = window.center() - QPoint(panel.width() / 2, panel.height() / 2);
  const QRect* best = nullptr;
  qint64 bestArea = 0;
  for (const QRect& s : screens) {
    const QRect common = s.intersected(window);
    const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    if (!best || area > bestArea) {
      best = &s;
      bestArea = area;
    }
  }
  if (!best || best->isEmpty()) return at;
  // The right and bottom edges first: a panel larger than the screen keeps
  // its title bar on it.
  at.setX(std::max(best->left(), std::min(at.x(), best->right() + 1 - panel.width())));
  at.setY(std::max(best->top(), std::min(at.y(), best->bottom() + 1 - panel.height())));
  return at;
}

QuickLookPanel::QuickLookPanel(std::vector<FolderItem> files, ResultsViewHost* owner)
    : QWidget(nullptr, Qt::Tool), mFiles(std::move(files)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(tr("Quick Look"));
  if (owner) mWindow = owner->HostWidget();
  mCloseCheckTimer.setInterval(100);
  connect(&mCloseCheckTimer, &QTimer::timeout, this, [this] { checkClose(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  mStack = new QStackedWidget(this);
  layout->addWidget(mStack);
  mImage = new QLabel(mStack);
  mImage->setAlignment(Qt::AlignCenter);
  mImage->setMinimumSize(200, 150);
  mText = new QPlainTextEdit(mStack);
  mText->setReadOnly(true);
  mText->setLineWrapMode(QPlainTextEdit::NoWrap);
  mText->setFocusPolicy(Qt::NoFocus);
  mInfo = new QWidget(mStack);
  auto* info = new QVBoxLayout(mInfo);
  mInfoIcon = new QLabel(mInfo);
  mInfoIcon->setAlignment(Qt::AlignCenter);
  mInfoText = new QLabel(mInfo);
  mInfoText->setAlignment(Qt::AlignCenter);
  mInfoText->setWordWrap(true);
  mInfoText->setTextFormat(Qt::PlainText);
  info->addStretch(1);
  info->addWidget(mInfoIcon);
  info->addWidget(mInfoText);
  info->addStretch(1);
  mStack->addWidget(mImage);
  mStack->addWidget(mText);
  mStack->addWidget(mInfo);
  mPdf = new QScrollArea(mStack);
  mPdf->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  mPdf->setBackgroundRole(QPalette::Dark);
  mPdfPicture = new QLabel(mPdf);
  mPdfPicture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  mPdf->setWidget(mPdfPicture);
  mPdf->setWidgetResizable(true);
  mStack->addWidget(mPdf);
  resize(800, 600);
  if (QWidget* w = mWindow) {
    std::vector<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens.push_back(s->availableGeometry());
    move(PlaceOnScreen(w->frameGeometry(), size(), screens));
  }
  // On a screen smaller than the panel it shrinks to that screen's room,
  // its close box on the screen.
  WindowUtilities::FitOnScreen(this);
  reloadData();
}

QuickLookPanel::~QuickLookPanel() {
  mCloseCheckTimer.stop();
  ++mGeneration;
  mWanted->store(-1);
}

void QuickLookPanel::PreviewFile(const FolderItem& file) {
  mFiles.assign(1, file);
  reloadData();
}

void QuickLookPanel::reloadData() {
  mWanted->store(++mGeneration);
  mPdfPages = 0;
  mPdfPicture->clear();
  if (mFiles.empty()) {
    mMode = Mode::Empty;
    mInfoIcon->clear();
    mInfoText->clear();
    mStack->setCurrentWidget(mInfo);
    setWindowTitle(tr("Quick Look"));
    emit Loaded();
    return;
  }
  const FolderItem file = mFiles.front();
  const QString path = QString::fromStdString(file.NativePath());
  setWindowTitle(shownName(file));
  // A preview reads what the search found: in the root copy this thread
  // may read it (and nothing more) while it looks at it. A link is shown as
  // a link: what it names is looked at as the user, without the right.
  std::optional<Privileges::Scoped> reading(std::in_place, Privileges::kDacReadSearch);
  struct stat st {};
  if (::lstat(file.NativePath().c_str(), &st) == 0 && S_ISLNK(st.st_mode)) reading.reset();
  const QMimeType mime = typeOf(file);
  const QFileInfo fi(path);
  if (!fi.isFile() || !readable(file.NativePath())) {
    showInfo(file, &mime);
    return;
  }
  if (QImageReader::supportedMimeTypes().contains(mime.name().toUtf8())) {
    loadImage(path, file);
    return;
  }
  if (PdfSupported() && mime.inherits("application/pdf")) {
    loadPdf(path, file);
    return;
  }
  if (mime.inherits("text/plain")) {
    const ShownFile shown(file, SIZE_MAX);
    QFile f;
    if (shown.fd >= 0 && f.open(shown.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
      const QByteArray bytes = f.read(kTextBytes);
      mMode = Mode::Text;
      mText->setPlainText(QString::fromUtf8(bytes));
      mStack->setCurrentWidget(mText);
      emit Loaded();
      return;
    }
  }
  showInfo(file, &mime);
}

void QuickLookPanel::loadImage(const QString& path, const FolderItem& file) {
  // Decoded on a pool thread, scaled while decoding where the format can;
  // the newest request wins.
  mMode = Mode::Image;
  mImage->clear();
  mStack->setCurrentWidget(mImage);
  const int generation = mGeneration;
  QPointer<QuickLookPanel> self(this);
  // No owner for the helper: a picture that comes back for a panel gone or
  // moved on is counted as dropped.
  UI::OffLoop(
      "zv-preview", nullptr,
      [path, file, gate = previewGate()] {
        if (gate) (*gate)();
        const ShownFile shown(file, kMaxShownBytes);
        QFile f;
        if (shown.fd < 0 || !f.open(shown.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return QImage();
        QImageReader reader(&f, QFileInfo(path).suffix().toLower().toLatin1());
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > kImageBox.width() || size.height() > kImageBox.height()))
          reader.setScaledSize(size.scaled(kImageBox, Qt::KeepAspectRatio));
        QImage img = reader.read();
        if (!img.isNull() && (img.width() > kImageBox.width() || img.height() > kImageBox.height()))
          img = img.scaled(kImageBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return img;
      },
      [self, generation, file](const QImage& img) {
        if (!self || self->mGeneration != generation) {
          ++gDropped;
          return;
        }
        if (img.isNull()) {
          self->showInfo(file);
          return;
        }
        self->mImage->setPixmap(QPixmap::fromImage(img));
        emit self->Loaded();
      });
}

void QuickLookPanel::loadPdf(const QString& path, const FolderItem& file) {
  (void)path;  // the file is read through its item
#ifdef ZV_HAVE_QTPDF
  // Loaded and rendered on a pool thread (a large document takes a while);
  // the pages come back as one picture.
  mMode = Mode::Pdf;
  mStack->setCurrentWidget(mPdf);
  const int generation = mGeneration;
  QPointer<QuickLookPanel> self(this);
  struct Rendered {
    QImage img;
    int pages = 0;
  };
  UI::OffLoop(
      "zv-preview", nullptr,
      [generation, wanted = mWanted, file, gate = previewGate()] {
        if (gate) (*gate)();
        Rendered r;
        r.img = renderPdf(
            file, [&] { return wanted->load() == generation; }, &r.pages);
        return r;
      },
      [self, generation, file](const Rendered& r) {
        if (!self || self->mGeneration != generation) {
          ++gDropped;
          return;
        }
        if (r.img.isNull()) {
          self->showInfo(file);
          return;
        }
        self->mPdfPicture->setPixmap(QPixmap::fromImage(r.img));
        self->mPdfPages = r.pages;
        emit self->Loaded();
      });
#else
  showInfo(file);
#endif
}

void QuickLookPanel::showInfo(const FolderItem& file, const QMimeType* type) {
  const QString path = QString::fromStdString(file.NativePath());
  const QFileInfo fi(path);
  mMode = Mode::Info;
  mInfoIcon->setPixmap(QPixmap::fromImage(Icons::ImageForPath(file.NativePath(), 256)));
  const QString kind = fi.isDir() ? tr("Folder") : (type ? *type : typeOf(file)).comment();
  QString text = shownName(file);
  if (fi.isFile()) text += "\n" + QLocale().formattedDataSize(fi.size());
  if (!kind.isEmpty()) text += "\n" + kind;
  mInfoText->setText(text);
  mStack->setCurrentWidget(mInfo);
  emit Loaded();
}

QString QuickLookPanel::InfoText() const { return mInfoText->text(); }
QString QuickLookPanel::TextShown() const { return mText->toPlainText(); }
QPixmap QuickLookPanel::ImageShown() const { return mImage->pixmap(); }
QPixmap QuickLookPanel::PdfShown() const { return mPdfPicture->pixmap(); }

void QuickLookPanel::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) mWasActive = true;
}

void QuickLookPanel::checkClose() {
  if (isActiveWindow()) {
    mWasActive = true;
    return;
  }
  // Not active yet (the window system has not raised it): wait for it.
  if (!mWasActive) return;
  mCloseCheckTimer.stop();
  if (auto* w = qobject_cast<ResultsWin*>(QApplication::activeWindow())) w->RestoreFocus();
  if (gViewer == this)
    Close();
  else
    deleteLater();
}

void QuickLookPanel::keyPressEvent(QKeyEvent* e) {
  auto* owner = qobject_cast<ResultsWin*>(mWindow.data());
  std::optional<QuickLookKey> key;
  switch (e->key()) {
    case Qt::Key_Left: key = QuickLookKey::Left; break;
    case Qt::Key_Right: key = QuickLookKey::Right; break;
    case Qt::Key_Down: key = QuickLookKey::Down; break;
    case Qt::Key_Up: key = QuickLookKey::Up; break;
    default: break;
  }
  if (key) {
    const FolderItem file = owner ? owner->MoveSelectionForQuickLook(*key) : FolderItem();
    if (!file.IsNull()) PreviewFile(file);
    e->accept();
    return;
  }
  if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_O) {
    if (owner) owner->OpenSelected();
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Space) {
    e->accept();
    Close();
    return;
  }
  QWidget::keyPressEvent(e);
}
