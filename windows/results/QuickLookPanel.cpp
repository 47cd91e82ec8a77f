#include "windows/results/QuickLookPanel.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <pthread.h>

#include "fs/pictures/Icons.h"
#include "windows/results/ItemActions.h"
#include "windows/results/ResultsWin.h"

#ifdef ZV_HAVE_QTPDF
#include <QPdfDocument>
#include <QPdfView>
#endif

namespace {
constexpr qint64 kTextBytes = 64 * 1024;
constexpr QSize kImageBox(760, 560);
}  // namespace

QPointer<QuickLookPanel> QuickLookPanel::gViewer;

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
#ifdef ZV_HAVE_QTPDF
  auto* pdfView = new QPdfView(mStack);
  pdfView->setDocument(new QPdfDocument(pdfView));
  pdfView->setPageMode(QPdfView::PageMode::MultiPage);
  pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  mPdf = pdfView;
  mStack->addWidget(mPdf);
#endif
  resize(800, 600);
  if (QWidget* w = mWindow) {
    const QRect r = w->frameGeometry();
    move(r.center() - QPoint(width() / 2, height() / 2));
  }
  reloadData();
}

QuickLookPanel::~QuickLookPanel() {
  mCloseCheckTimer.stop();
  ++mGeneration;
}

void QuickLookPanel::reloadData() {
  ++mGeneration;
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
  setWindowTitle(QFileInfo(path).fileName());
  const QMimeDatabase db;
  const QMimeType mime = db.mimeTypeForFile(path);
  const QFileInfo fi(path);
  if (!fi.isFile() || !fi.isReadable()) {
    showInfo(file);
    return;
  }
  if (QImageReader::supportedMimeTypes().contains(mime.name().toUtf8())) {
    // Decoded on a pool thread, scaled while decoding where the format can;
    // the newest request wins.
    mMode = Mode::Image;
    mImage->clear();
    mStack->setCurrentWidget(mImage);
    const int generation = mGeneration;
    QPointer<QuickLookPanel> self(this);
    QThreadPool::globalInstance()->start([self, generation, path, file] {
      pthread_setname_np(pthread_self(), "zv-preview");
      QImageReader reader(path);
      reader.setAutoTransform(true);
      const QSize size = reader.size();
      if (size.isValid() && (size.width() > kImageBox.width() || size.height() > kImageBox.height()))
        reader.setScaledSize(size.scaled(kImageBox, Qt::KeepAspectRatio));
      QImage img = reader.read();
      if (!img.isNull() && (img.width() > kImageBox.width() || img.height() > kImageBox.height()))
        img = img.scaled(kImageBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      QMetaObject::invokeMethod(
          qApp,
          [self, generation, img, file] {
            if (!self || self->mGeneration != generation) return;
            if (img.isNull()) {
              self->showInfo(file);
              return;
            }
            self->mImage->setPixmap(QPixmap::fromImage(img));
            emit self->Loaded();
          },
          Qt::QueuedConnection);
    });
    return;
  }
#ifdef ZV_HAVE_QTPDF
  if (mime.inherits("application/pdf")) {
    auto* view = static_cast<QPdfView*>(mPdf);
    if (view->document()->load(path) == QPdfDocument::Error::None) {
      mMode = Mode::Pdf;
      mStack->setCurrentWidget(mPdf);
      emit Loaded();
      return;
    }
  }
#endif
  if (mime.inherits("text/plain")) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = f.read(kTextBytes);
      mMode = Mode::Text;
      mText->setPlainText(QString::fromUtf8(bytes));
      mStack->setCurrentWidget(mText);
      emit Loaded();
      return;
    }
  }
  showInfo(file);
}

void QuickLookPanel::showInfo(const FolderItem& file) {
  const QString path = QString::fromStdString(file.NativePath());
  const QFileInfo fi(path);
  mMode = Mode::Info;
  mInfoIcon->setPixmap(QPixmap::fromImage(Icons::ImageForPath(file.NativePath(), 256)));
  const QMimeDatabase db;
  const QString kind = fi.isDir() ? tr("Folder") : db.mimeTypeForFile(path).comment();
  QString text = fi.fileName();
  if (fi.isFile()) text += "\n" + QLocale().formattedDataSize(fi.size());
  if (!kind.isEmpty()) text += "\n" + kind;
  mInfoText->setText(text);
  mStack->setCurrentWidget(mInfo);
  emit Loaded();
}

QString QuickLookPanel::InfoText() const { return mInfoText->text(); }
QString QuickLookPanel::TextShown() const { return mText->toPlainText(); }
QPixmap QuickLookPanel::ImageShown() const { return mImage->pixmap(); }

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
    if (!file.IsNull()) {
      mFiles.assign(1, file);
      reloadData();
    }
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
