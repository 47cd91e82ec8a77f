// The documentation window: the shipped page, links that stay in the page,
// addresses handed to the desktop (http and https only), one window.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "zvgui/Wait.h"
#include "zvgui/peers/DocumentationWindowPeer.h"

#include "ui/DocumentationWindow.h"

namespace {

// The path leads into the source tree, so the tests read the page as it is kept there and need no
// installed copy.
const QString kShippedPage = QStringLiteral(ZV_SOURCE_DIR "/app/data/doc/About Zelvane.html");

// Replaces the step that hands an address to the desktop with one that records it in `opened`, so
// no browser starts. The opener and the page path are static settings of the window class and are
// put back after each test.
class DocumentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestPeer<DocumentationWindow>::SetOpener([this](const QUrl& u) { opened << u; });
  }
  void TearDown() override {
    if (DocumentationWindow* w = DocumentationWindow::Existing()) w->close();
    // The window goes away some time after close(), so this waits for it. The opener captures
    // `this` and is reset only afterwards, while the fixture still exists.
    ZV_TRY_VERIFY(DocumentationWindow::Existing() == nullptr);
    TestPeer<DocumentationWindow>::SetOpener({});
    TestPeer<DocumentationWindow>::SetPagePath({});
  }
  QList<QUrl> opened;
};

TEST_F(DocumentationTest, OnlyWebAddressesLeaveThePage) {
  // A scheme counts in either letter case, but it is not enough by itself: "http:no-host" names no
  // host and is refused. Relative targets and bare anchors have no scheme and stay inside.
  const std::pair<const char*, bool> cases[] = {
      {"https://zelvane.example.org/", true},
      {"HTTP://zelvane.example.org/support/", true},
      {"http:no-host", false},
      {"mailto:someone@example.org", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"smb://server/share", false},
      {"#prefs", false},
      {"other.html", false},
  };
  for (const auto& [url, external] : cases) EXPECT_EQ(DocumentationWindow::OpensExternally(QUrl(url)), external) << url;
}

TEST_F(DocumentationTest, TheShippedPageLoadsAndEveryLinkInItGoesSomewhere) {
  TestPeer<DocumentationWindow>::SetPagePath(kShippedPage);
  DocumentationWindow* w = DocumentationWindow::ShowInstance();
  EXPECT_EQ(DocumentationWindow::ShowInstance(), w) << "one window";
  EXPECT_EQ(w->windowTitle(), "Zelvane Documentation");
  EXPECT_TRUE(w->browser->toPlainText().contains("Special folders"));

  QFile page(kShippedPage);
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  // Captures the text between the quotes of each href. An empty href does not match and is not
  // checked.
  QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
  int links = 0;
  for (auto it = href.globalMatch(html); it.hasNext(); ++links) {
    const QString target = it.next().captured(1);
    SCOPED_TRACE(target.toStdString());
    // For "#prefs", mid(1) gives "prefs", and the page must contain name="prefs" for the link to
    // have a destination.
    if (target.startsWith('#'))
      EXPECT_TRUE(html.contains(QStringLiteral("name=\"%1\"").arg(target.mid(1)))) << "an anchor for every link";
    else
      EXPECT_TRUE(DocumentationWindow::OpensExternally(QUrl(target)));
  }
  // Without a minimum, a pattern that matched nothing would let the loop above pass without
  // checking a single link.
  EXPECT_GT(links, 5);
}

TEST_F(DocumentationTest, LinksScrollOpenOutsideOrDoNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath("page.html");
  {
    // The inner block closes the file, which flushes the text to disk before the window reads it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QString body = "<html><head><title>Test Page</title></head><body><p><a href=\"#end\">to the end</a></p>";
    // Two hundred paragraphs make the page taller than the window. On a short page the scroll bar
    // would stay at 0 even if the anchor worked.
    for (int i = 0; i < 200; ++i) body += QStringLiteral("<p>line %1</p>").arg(i);
    body += "<p><a name=\"end\"></a>The end</p></body></html>";
    f.write(body.toUtf8());
  }
  TestPeer<DocumentationWindow>::SetPagePath(path);
  DocumentationWindow* w = DocumentationWindow::ShowInstance();
  // The scroll bar gets its range from the layout of a shown window, so the test waits for that
  // before it reads positions.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_EQ(w->windowTitle(), "Test Page");
  QScrollBar* bar = w->browser->verticalScrollBar();
  ASSERT_EQ(bar->value(), 0);
  w->linkClicked(QUrl("#end"));
  EXPECT_GT(bar->value(), 0) << "an anchor of the page scrolls";
  // None of these three may reach the opener or replace the page, so both the recorded addresses
  // and the text are checked afterwards.
  w->linkClicked(QUrl("file:///etc/passwd"));
  w->linkClicked(QUrl("other.html"));
  w->linkClicked(QUrl("mailto:someone@example.org"));
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(w->browser->toPlainText().contains("The end")) << "the page stays";
  w->linkClicked(QUrl("https://zelvane.example.org/support/"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first(), QUrl("https://zelvane.example.org/support/"));
  // The browser must not follow links by itself. Otherwise it would load a target before
  // linkClicked could decide about it.
  EXPECT_FALSE(w->browser->openLinks());
}

TEST_F(DocumentationTest, AMissingPageSaysSoAndANewWindowFollowsAClose) {
  // A page that cannot be read still gives a window, with a general title and a message in place
  // of the text.
  TestPeer<DocumentationWindow>::SetPagePath("/nonexistent/About Zelvane.html");
  DocumentationWindow* w = DocumentationWindow::ShowInstance();
  EXPECT_EQ(w->windowTitle(), "Documentation");
  EXPECT_TRUE(w->browser->toPlainText().contains("missing"));
  EXPECT_TRUE(w->FileClose());
  // The new path is set only once the old window is gone. Until then ShowInstance could return the
  // existing window, which still shows the missing page.
  ZV_TRY_VERIFY(DocumentationWindow::Existing() == nullptr);
  TestPeer<DocumentationWindow>::SetPagePath(kShippedPage);
  EXPECT_EQ(DocumentationWindow::ShowInstance()->windowTitle(), "Zelvane Documentation");
}

}  // namespace
