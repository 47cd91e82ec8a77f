// The help tag of a results view's item: its lines in the running language
// (the creator and type codes, the two sizes of a file with a resource
// fork), the display form of a four-character code, and a tag asked for by
// the pointer resting on a list row, made off the event loop.
// (A process builds its catalogue once, so this runs in an executable of its
// own.)
#include <QApplication>
#include <QHelpEvent>
#include <QThread>
#include <QToolTip>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/FileListBox.h"
#include "windows/results/HelpTag.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/HelpTagPeer.h"
#include "zvtest/TempTree.h"

namespace {

class HelpTagTest : public ::testing::Test {
 protected:
  // The made-up language "xx" has a catalogue holding just the labels these tests look for, kept
  // in a tree apart from the files being described.
  void SetUp() override {
    App::Prefs().RemoveAll();
    translations.text("xx.json",
                      "{\"Tr.Size_data\": \"Datenteil: \", \"Tr.rsrc\": \", Ressourcen: \","
                      " \"Tr.Creator\": \"Programm: \", \"Tr.Type\": \", Art: \"}");
    Tr::SetTranslationsForTesting(QString::fromStdString(translations.root()), "xx");
  }
  void TearDown() override {
    // The hook a test sets captures that test's locals by reference, so it must not outlive the
    // test body.
    TestPeer<HelpTag>::SetReadHook(nullptr);
    Tr::SetTranslationsForTesting(QString(), QString());
  }
  static QStringList lines(const QString& tag) { return tag.split('\n'); }

  zvtest::TempTree translations;
  zvtest::TempTree tree;
};

TEST_F(HelpTagTest, CreatorTypeAndResourceForkLinesInTheRunningLanguage) {
  tree.file("typed.txt", 1500).file("plain.txt", 20);
  // The attribute is 32 bytes: the type in the first four, the creator in the next four, the rest
  // zero. The tag names them the other way round, creator first.
  std::string finderInfo(32, '\0');
  finderInfo.replace(0, 8, "TEXTttxt");
  if (!tree.xattr("typed.txt", "user.com.apple.FinderInfo", finderInfo)) GTEST_SKIP() << "no user xattrs here";
  // The first attribute was accepted, so a refusal here is a failure and no reason to skip.
  ASSERT_TRUE(tree.xattr("typed.txt", "user.com.apple.ResourceFork", std::string(2048, 'r')));

  auto typed = rtest::ItemFor(tree.path("typed.txt"));
  const QStringList t = lines(HelpTag::Text(*typed));
  EXPECT_TRUE(t.contains("Programm: ttxt, Art: TEXT")) << t.join(" | ").toStdString();
  // Sizes are grouped as the locale has it (1500 may read "1,500"), so the expected line is built
  // with the same formatting.
  const QLocale loc;
  EXPECT_TRUE(t.contains("Datenteil: " + loc.toString(1500) + ", Ressourcen: " + loc.toString(2048)))
      << t.join(" | ").toStdString();

  auto plain = rtest::ItemFor(tree.path("plain.txt"));
  const QString p = HelpTag::Text(*plain);
  EXPECT_FALSE(p.contains("Programm: ")) << "four zero bytes each give no codes line";
  EXPECT_FALSE(p.contains("Datenteil: "));
  EXPECT_TRUE(p.startsWith("Name: plain.txt\n")) << p.toStdString();
}

TEST_F(HelpTagTest, FourCharacterCodes) {
  struct Case {
    const char* what;
    uint32_t code;
    const char* shown;
  };
  // Four printable bytes are shown as characters, highest byte first. Otherwise the text is seven
  // zeros and then the hex digits without padding, so its length varies: 0x54 gives "0000000" +
  // "54", and 0 gives eight zeros.
  const Case cases[] = {
      {"letters", 0x54455854, "TEXT"},
      {"four zero bytes", 0, "00000000"},
      {"a last zero byte", 0x61626300, "000000061626300"},
      {"a control character first", 0x00000054, "000000054"},
      {"a blank is a character", 0x20202020, "    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HelpTag::DescribeOSType(c.code), c.shown);
  }
}

TEST_F(HelpTagTest, APointerRestingOnARowShowsItsTagMadeOffTheEventLoop) {
  tree.file("one.txt", 10).file("two.txt", 20);
  std::vector<FoundItem::Ptr> items{rtest::ItemFor(tree.path("one.txt")), rtest::ItemFor(tree.path("two.txt"))};
  std::mutex m;
  std::vector<QThread*> readers;
  // The hook runs on whichever thread does the reading, hence the mutex around the list.
  TestPeer<HelpTag>::SetReadHook([&] {
    std::lock_guard lock(m);
    readers.push_back(QThread::currentThread());
  });

  FileListBox list(FileListBox::Kind::Flat);
  list.resize(500, 200);
  list.SetColumnTypes("name,size");
  list.Open();
  list.Setup("ResultsWin.flatList");
  list.PrefsLoad();
  list.SetFlatItems(items, false);
  list.EnableTooltips(true);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

  // The second row is used so that a tag made for the first row by mistake would be noticed.
  const QPoint at = list.visualRect(list.model()->index(1, 0)).center();
  QHelpEvent rest(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
  // The event is sent straight to the viewport, so the test needs no real pointer and no hover
  // delay.
  QApplication::sendEvent(list.viewport(), &rest);
  // The tag's text is made on another thread and shown later, so its appearance has to be waited
  // for.
  ZV_TRY_VERIFY(QToolTip::isVisible());
  EXPECT_TRUE(QToolTip::text().startsWith("Name: two.txt\n")) << QToolTip::text().toStdString();
  std::lock_guard lock(m);
  // With no reads recorded the loop below would pass without checking anything.
  ASSERT_FALSE(readers.empty());
  for (QThread* t : readers) EXPECT_NE(t, QApplication::instance()->thread()) << "the disk was read on the event loop";
}

}  // namespace
