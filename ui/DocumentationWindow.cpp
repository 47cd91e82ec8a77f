/*
 * Loads one local HTML page into a text browser and decides itself what a clicked link may do.
 * ShowInstance creates the window or reuses the one in gWindow, and the constructor reads the page
 * once, so a changed file shows only after closing and reopening. Clicks reach linkClicked, which
 * scrolls, hands the address to gOpener or UITools::OpenURL, or drops it.
 */
#include "ui/DocumentationWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/Tr.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/URLOpener.h"

namespace {
// The window deletes itself on close; the QPointer then turns null, so the next ShowInstance
// builds a new one.
QPointer<DocumentationWindow> gWindow;
QString gPagePathForTesting;
std::function<void(const QUrl&)> gOpener;
}  // namespace

QString DocumentationWindow::PagePath() {
  if (!gPagePathForTesting.isEmpty()) return gPagePathForTesting;
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zelvane/About Zelvane.html");
}

bool DocumentationWindow::OpensExternally(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // The host test rejects addresses such as "https:page", which have a scheme but no host.
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void DocumentationWindow::setPagePath(const QString& path) { gPagePathForTesting = path; }

void DocumentationWindow::setOpener(std::function<void(const QUrl&)> opener) { gOpener = std::move(opener); }

DocumentationWindow* DocumentationWindow::Existing() { return gWindow; }

DocumentationWindow* DocumentationWindow::ShowInstance() {
  if (!gWindow) gWindow = new DocumentationWindow;
  gWindow->show();
  gWindow->raise();
  gWindow->activateWindow();
  return gWindow;
}

DocumentationWindow::DocumentationWindow() : QWidget(nullptr, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("DocumentationWindow"));
  resize(640, 720);
  browser = new QTextBrowser(this);
  browser->setObjectName(QStringLiteral("browser"));
  // With link opening off, a click only emits anchorClicked and the browser keeps its page.
  browser->setOpenLinks(false);
  browser->setOpenExternalLinks(false);
  browser->document()->setDocumentMargin(16);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser);
  connect(browser, &QTextBrowser::anchorClicked, this, &DocumentationWindow::linkClicked);

  QFile page(PagePath());
  if (page.open(QIODevice::ReadOnly)) {
    // Set as HTML text, not as a source: nothing else is ever loaded from
    // the disk through the browser (images, other pages).
    browser->setHtml(QString::fromUtf8(page.readAll()));
  } else {
    browser->setPlainText(QStringLiteral("The documentation page is missing: ") + PagePath());
  }
  const QString title = browser->documentTitle();
  setWindowTitle(title.isEmpty() ? Tr::Documentation() : title);

  // File > Close (Ctrl+W, the bar's own shortcut) closes the window while
  // it is in front.
  Menu::AddHandler(this, Menu::Name::FileClose, [this] { return FileClose(); });
}

void DocumentationWindow::linkClicked(const QUrl& url) {
  // "#top" passes; "other.html#top" has a path, goes on to OpensExternally and is dropped there
  // for its missing scheme.
  if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
    browser->scrollToAnchor(url.fragment());
    return;
  }
  if (!OpensExternally(url)) return;
  if (gOpener)
    gOpener(url);
  else
    UITools::OpenURL(url, this);
}

bool DocumentationWindow::FileClose() {
  // WA_DeleteOnClose deletes through deleteLater, so this object still exists when the handler
  // returns.
  close();
  return true;
}
