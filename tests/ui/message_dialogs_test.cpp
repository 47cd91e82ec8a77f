// Message alerts: the caption rules, the icons and the answer codes, shown
// asynchronously and answered by a responder or by a real click; long paths
// fitted to the box, their last names kept.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>

#include "core/Tr.h"
#include "ui/AsyncDialog.h"
#include "ui/MessageDialogs.h"
#include "ui/PlainText.h"

namespace {

struct ResponderScope {
  explicit ResponderScope(UI::DialogResponder r) { UI::SetDialogResponderForTesting(std::move(r)); }
  ~ResponderScope() { UI::SetDialogResponderForTesting({}); }
};

QStringList captions(QMessageBox* box) {
  QStringList out;
  for (int code = 1; code <= 3; ++code) {
    QString caption = "-";
    for (QAbstractButton* b : box->buttons())
      if (b->property("zvCode").toInt() == code) caption = b->text().remove('&');
    out << caption;
  }
  return out;
}

TEST(MessageDialogs, CaptionRules) {
  const QString ok =
      QMessageBox(QMessageBox::NoIcon, {}, {}, QMessageBox::Ok).button(QMessageBox::Ok)->text().remove('&');
  struct Case {
    const char* name;
    QString action, cancel, alternate;
    QStringList expected;  // action, cancel, alternate ("-" = no button)
  } cases[] = {
      {"defaults", "*", "", "", {ok, "-", "-"}},
      {"empty action", "", "", "", {ok, "-", "-"}},
      {"long captions stand", "Save", "Don't", "Just Open", {"Save", "Don't", "Just Open"}},
      {"one-character cancel is Cancel", "*", "*", "", {ok, Tr::Cancel(), "-"}},
      {"one-character alternate stays", "*", "x", "y", {ok, Tr::Cancel(), "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QMessageBox> box(
        UITools::MakeMessageDialog(nullptr, "note", c.action, c.cancel, c.alternate, "m", "e"));
    EXPECT_EQ(captions(box.get()), c.expected);
    EXPECT_EQ(box->defaultButton()->property("zvCode").toInt(), 1);
    EXPECT_EQ(box->text(), "m");
    EXPECT_EQ(box->informativeText(), "e");
  }
}

TEST(MessageDialogs, IconWords) {
  struct {
    const char* word;
    QMessageBox::Icon icon;
  } cases[] = {{"ask", QMessageBox::Question},
               {"note", QMessageBox::Information},
               {"stop", QMessageBox::Critical},
               {"caution", QMessageBox::NoIcon},
               {"", QMessageBox::NoIcon}};
  for (const auto& c : cases) {
    std::unique_ptr<QMessageBox> box(UITools::MakeMessageDialog(nullptr, c.word, "*", "", "", "m", ""));
    EXPECT_EQ(box->icon(), c.icon) << c.word;
  }
}

// File names and texts from a server reach alerts; none of it is mark-up.
TEST(MessageDialogs, TextsAreShownAsWrittenNeverAsMarkup) {
  const struct {
    const char* name;
    QString text;
  } cases[] = {
      {"tags in a file name", "Could not move a<b>c</b>.txt"},
      {"a link", R"(<a href="file:///etc/passwd">Release notes</a>)"},
      {"a text that looks like a tag", "<item has disappeared>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QMessageBox> box(UITools::MakeMessageDialog(nullptr, "note", "*", "", "", c.text, c.text));
    box->show();
    int shown = 0;
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text() != c.text) continue;
      ++shown;
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    EXPECT_EQ(shown, 2) << "the message and the explanation";
    box->hide();
  }
}

TEST(MessageDialogs, AnswerCodesFromAResponder) {
  for (int code : {1, 2, 3, 0}) {
    ResponderScope scope([code](QDialog* d) {
      EXPECT_NE(qobject_cast<QMessageBox*>(d), nullptr);
      return std::optional<int>(code);
    });
    QWidget window;
    int answer = -1;
    UITools::ShowMessageDialog(&window, "ask", "Show All", "*", "First Part", "Too many", "", &window,
                               [&](int c) { answer = c; });
    EXPECT_EQ(answer, -1) << "asynchronous";
    QTRY_COMPARE(answer, code);
  }
}

TEST(MessageDialogs, AnswerCodesFromRealClicksOnAWindowModalAlert) {
  QWidget window;
  window.hide();
  for (int code : {1, 2, 3}) {
    int answer = -1;
    UITools::ShowMessageDialog(&window, "stop", "Delete", "*", "Keep", "Sure?", "", &window,
                               [&](int c) { answer = c; });
    EXPECT_TRUE(window.isVisible()) << "a hidden window is shown first";
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    for (QAbstractButton* b : box->buttons())
      if (b->property("zvCode").toInt() == code) b->click();
    QTRY_COMPARE(answer, code);
    QTRY_VERIFY(window.findChild<QMessageBox*>() == nullptr);
  }
}

TEST(MessageDialogs, ShowMsgHasOneButtonAndAnAnswerToAGoneWindowIsDropped) {
  {
    QMessageBox* seen = nullptr;
    ResponderScope scope([&](QDialog* d) {
      seen = qobject_cast<QMessageBox*>(d);
      EXPECT_EQ(seen->buttons().size(), 1);
      return std::optional<int>(1);
    });
    bool done = false;
    UITools::ShowMsg(nullptr, "Nothing found", "", nullptr, [&] { done = true; });
    QTRY_VERIFY(done);
  }
  {
    ResponderScope scope([](QDialog*) { return std::optional<int>(1); });
    auto window = std::make_unique<QWidget>();
    bool called = false;
    UITools::ShowMessageDialog(window.get(), "note", "*", "", "", "m", "", nullptr, [&](int) { called = true; });
    window.reset();
    QTRY_COMPARE(UI::OpenDialogCount(), 0);
    EXPECT_FALSE(called);
  }
}

// A report of six paths of 4,816 characters that differ only at the start of
// their last names, and six whose last names are short: every line stays
// inside the box by its font, on one line, and each path keeps its last name
// (whole where it fits), so the six look different.
TEST(MessageDialogs, LongPathsFitTheBoxAndKeepTheirLastNames) {
  struct Case {
    const char* name;
    const char* icon;
    bool longLastNames;
  } cases[] = {{"stop icon, long last names", "stop", true},
               {"no icon, long last names", "none", true},
               {"stop icon, short last names", "stop", false},
               {"no icon, short last names", "none", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList paths;
    for (int n = 1; n <= 6; ++n) {
      QString p = QStringLiteral("/data");
      for (int i = 0; i < 20; ++i) p += QStringLiteral("/folder-%1-").arg(i, 2, 10, QChar('0')) + QString(219, 'f');
      p += c.longLastNames ? QStringLiteral("/longfile-%1-").arg(n) + QString(199, 'x')
                           : QStringLiteral("/report-%1.txt").arg(n);
      paths << p;
    }
    if (c.longLastNames) ASSERT_EQ(paths[0].size(), 4816);
    std::unique_ptr<QMessageBox> box(
        UITools::MakeMessageDialog(nullptr, c.icon, "*", "", "", "Some items could not be moved to the trash.",
                                   "Permission denied\n" + UITools::ListedNames(paths, QStringLiteral("\n"))));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(label);
    const QStringList lines = label->text().split('\n');
    ASSERT_EQ(lines.size(), 7);
    const QFontMetrics fm = label->fontMetrics();
    QSet<QString> distinct;
    for (int i = 0; i < 6; ++i) {
      const QString& line = lines[i + 1];
      EXPECT_LE(fm.horizontalAdvance(line), label->contentsRect().width()) << i;
      const QString last = paths[i].mid(paths[i].lastIndexOf('/'));
      if (c.longLastNames)
        EXPECT_TRUE(line.startsWith(QStringLiteral("\u2026/longfile-%1-").arg(i + 1))) << line.toStdString();
      else
        EXPECT_TRUE(line.startsWith("/data/folder-00-") && line.endsWith(last)) << line.toStdString();
      distinct.insert(line);
    }
    EXPECT_EQ(distinct.size(), 6);
    // One line each: no entry wrapped at its slashes.
    EXPECT_LE(label->contentsRect().height(), 7 * fm.lineSpacing() + 14 + fm.lineSpacing() / 2);
    EXPECT_LE(label->geometry().right(), box->contentsRect().right());
  }
}

}  // namespace
