// Opening a web or mail address: the desktop's handler is asked, and when
// none takes the address the user is told which address it was.
#include <QLabel>
#include <QMessageBox>
#include <gtest/gtest.h>

#include "zvgui/Wait.h"

#include "ui/AsyncDialog.h"
#include "ui/URLOpener.h"

namespace {

class URLOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    UI::SetDialogResponderForTesting([this](QDialog* d) -> std::optional<int> {
      if (auto* box = qobject_cast<QMessageBox*>(d)) {
        alerts << box->text();
        for (QLabel* label : box->findChildren<QLabel*>())
          if (label->text() == box->text()) selectable = label->textInteractionFlags() & Qt::TextSelectableByMouse;
      }
      return 1;
    });
  }
  void TearDown() override {
    UI::SetDialogResponderForTesting({});
    UITools::SetOpenCommandForTesting(QString());
  }
  // Opens `url` with `command` standing in for xdg-open; answers whether it opened.
  bool open(const QString& command, const QUrl& url) {
    UITools::SetOpenCommandForTesting(command);
    std::optional<bool> opened;
    UITools::OpenURL(url, nullptr, [&](bool ok) { opened = ok; });
    if (!QTest::qWaitFor([&] { return opened.has_value(); }, 5000)) return false;
    return *opened;
  }
  QStringList alerts;
  bool selectable = false;
};

TEST_F(URLOpening, AHandlerThatTakesTheAddressOpensItQuietly) {
  EXPECT_TRUE(open("true", QUrl("https://zelvane.example.org/")));
  zvgui::RunPendingEvents();
  EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(URLOpening, WithoutABrowserOrMailProgramTheAlertNamesTheAddress) {
  // xdg-open ends with a failure when no program handles the scheme.
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://zelvane.example.org/support/", "https://zelvane.example.org/support/"},
      {"mailto:support@zelvane.example.org?subject=ZVN%20Support", "support@zelvane.example.org"},
      // An address from a server's reply is shown as every name is.
      {"https://zelvane.example.org/get%E2%80%AEexe.txt", "https://zelvane.example.org/get\\u202Eexe.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    alerts.clear();
    selectable = false;
    EXPECT_FALSE(open("false", QUrl(c.url)));
    ZV_TRY_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains(c.shown)) << alerts[0].toStdString();
    EXPECT_TRUE(selectable) << "the address can be copied";
  }
}

}  // namespace
