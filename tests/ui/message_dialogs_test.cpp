// Message alerts: the caption rules, the icons and the answer codes, shown
// asynchronously and answered by a responder or by a real click; long paths
// fitted to the box, their last names kept; every text shown whole, at
// least as wide as the toolkit's own box would show it.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyleFactory>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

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

bool isPathLine(const QString& line) {
  return line.startsWith('/') || line.startsWith("~/") || line.startsWith(QStringLiteral("\u2026/"));
}

// Each text label of a shown alert holds its text: one that does not wrap
// is as large as its text, one that wraps is as tall as its text needs at
// its width and no narrower than its widest word; a path line is never
// wrapped; the labels lie inside the box and the box inside the screen.
void expectTextsWhole(QMessageBox* box) {
  const QRect screen = box->screen()->availableGeometry();
  EXPECT_LE(box->frameGeometry().width(), screen.width());
  for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
    SCOPED_TRACE(name);
    auto* label = box->findChild<QLabel*>(QLatin1String(name));
    if (!label || label->text().isEmpty()) continue;
    ASSERT_TRUE(label->isVisible());
    const QSize shown = label->size();
    if (label->wordWrap()) {
      EXPECT_LE(label->minimumSizeHint().width(), shown.width()) << "a word wider than the label";
      EXPECT_LE(label->heightForWidth(shown.width()), shown.height()) << "lines cut off at the bottom";
    } else {
      EXPECT_LE(label->sizeHint().width(), shown.width()) << "cut at the right: " << label->text().toStdString();
      EXPECT_LE(label->sizeHint().height(), shown.height());
    }
    const QFontMetricsF fm(label->font());
    for (const QString& line : label->text().split('\n'))
      if (isPathLine(line)) EXPECT_LE(fm.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
    EXPECT_TRUE(box->rect().contains(label->geometry())) << "outside the box";
  }
}

struct FontScope {
  explicit FontScope(int points) : saved(QApplication::font()) {
    QFont f = saved;
    f.setPointSize(points);
    QApplication::setFont(f);
  }
  ~FontScope() { QApplication::setFont(saved); }
  QFont saved;
};

QStringList numbered(const QString& pattern, int count) {
  QStringList out;
  for (int n = 1; n <= count; ++n) out << pattern.arg(n);
  return out;
}

// The alerts the program shows, at a small and a large font: the delete
// question, the question of the root copy, the failure of Pass Results, and
// reports that list paths, paths whose last names are too long for a line,
// names that are prose, and long paths that differ only in a middle folder.
// Each text is shown whole, each path on a line of its own, and the box is
// at least as wide as the toolkit's own box for the same texts (up to the
// widest the box may grow to).
TEST(MessageDialogs, EveryAlertShowsItsTextsWhole) {
  const QString reason = QStringLiteral("There was an error (code -5000): Permission denied");
  const QString folder = QStringLiteral("/home/alex/Projects/zelvane-samples/archive/2026/quarterly-reports/");
  const QStringList paths = numbered(folder + "region-%1/summary-final.txt", 6);
  const QStringList longLastNames = numbered(folder + "summary-%1-" + QString(240, 'x') + ".txt", 6);
  const QStringList blankLastNames =
      numbered(folder +
                   "summary %1 of the northern region, second draft, reviewed by the board and the "
                   "committee, kept for the records of the year and the audit that follows it.txt",
               6);
  const QStringList proseNames = numbered(
      "Quarterly summary %1 of the northern region, second draft, reviewed by the board and kept for the audit", 6);
  QStringList similar;  // about 225 characters, the same last name
  for (int n = 1; n <= 6; ++n)
    similar << QStringLiteral(
                   "/srv/backup/daily/var/lib/containers/storage/overlay-layers/"
                   "0b7d1c5e9a3f2b8d4c6e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b0c/run-%1/diff/usr/local/"
                   "share/doc/packages/libexample-common/examples/configuration/defaults/README.md")
                   .arg(n);
  ASSERT_GT(similar[0].size(), 215);
  struct Case {
    const char* name;
    const char* icon;
    QString cancel, message, explanation;
    QStringList listed;  // each must come out on a line of its own, told apart from the others
  } cases[] = {
      {"delete question",
       "ask",
       "*",
       "Are you sure to delete 6 items?",
       "You have selected 6 items and chose to delete them all. If this was not your intention, choose Cancel.",
       {}},
      {"the root copy's question",
       "ask",
       "*",
       "Are you sure to delete 300 items?",
       "You have selected 300 items, 4 of them folders, and chose to delete them all. If this was not your "
       "intention, choose Cancel.\n\nZelvane runs with administrator (root) rights: the items are deleted "
       "whoever owns them.",
       {}},
      {"pass results failure", "note", "", "Opening the selected items failed with error -10", "", {}},
      {"no application", "note", "", "The chosen application does not exist", "", {}},
      {"trash report of paths", "note", "", reason + "\n" + paths.join('\n'), "", paths},
      {"delete report without an icon", "", "", reason + "\n\n" + paths.mid(0, 5).join('\n') + "\n...", "",
       paths.mid(0, 5)},
      {"last names too long for a line", "note", "", reason + "\n" + longLastNames.join('\n'), "", longLastNames},
      {"last names with blanks", "note", "", reason + "\n" + blankLastNames.join('\n'), "", {}},
      {"names that are prose", "note", "", reason + "\n" + proseNames.join('\n'), "", {}},
      {"paths in the explanation", "stop", "", "Some items could not be moved to the trash.",
       reason + "\n" + paths.join('\n'), paths},
      {"similar long paths", "note", "", reason + "\n" + similar.join('\n'), "", similar},
      {"a path in prose", "stop", "", "The chosen volume does not exist: " + paths[0], "", {}},
      {"a path in prose, long", "stop", "", "The chosen volume does not exist: " + similar[0], "", {}},
      {"a path in the explanation's prose",
       "stop",
       "",
       "Some items could not be moved to the trash.",
       "The first one was " + paths[1] + ", and it stays where it was.",
       {}},
  };
  for (int points : {9, 16}) {
    FontScope font(points);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << points << " pt");
      std::unique_ptr<QMessageBox> box(
          UITools::MakeMessageDialog(nullptr, c.icon, "*", c.cancel, "", c.message, c.explanation));
      box->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
      expectTextsWhole(box.get());
      auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      if (c.listed.isEmpty() && !c.message.contains('/')) EXPECT_EQ(message->text(), c.message) << "the message whole";
      // A path in a line of prose starts a line of its own, where it fits,
      // rather than being broken at a slash where the line runs out.
      for (QLabel* label : box->findChildren<QLabel*>()) {
        const QFontMetricsF fm(label->font());
        for (const QString& line : label->text().split('\n'))
          for (const QString& word : line.split(' '))
            if (word.contains('/') && fm.horizontalAdvance(line) > label->contentsRect().width()) {
              EXPECT_TRUE(line.startsWith(word)) << line.toStdString();
              EXPECT_LE(fm.horizontalAdvance(word), label->contentsRect().width()) << word.toStdString();
            }
      }
      if (!c.listed.isEmpty()) {
        auto* label =
            c.explanation.isEmpty() ? message : box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        const QStringList lines = label->text().split('\n');
        QSet<QString> distinct;
        for (int i = 0; i < c.listed.size(); ++i) {
          const QString& line = lines[i + (c.message.contains("\n\n") ? 2 : 1)];
          EXPECT_TRUE(isPathLine(line)) << line.toStdString();
          distinct.insert(line);
        }
        EXPECT_EQ(distinct.size(), c.listed.size()) << "entries that look the same";
      }
      // The toolkit's own box for the same texts and buttons, its labels
      // selectable as the program's are.
      QMessageBox plain(box->icon(), QString(), c.message, QMessageBox::Ok);
      if (!c.cancel.isEmpty()) plain.addButton(QMessageBox::Cancel);
      plain.setTextFormat(Qt::PlainText);
      plain.setInformativeText(c.explanation);
      for (QLabel* label : plain.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      }
      plain.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
      const int screen = box->screen()->availableGeometry().width();
      const int widest = std::max(std::min(screen / 2, 500), std::min(800, (screen <= 1024 ? screen : 1000) - 40));
      const int slack = 2 * message->fontMetrics().averageCharWidth();  // a line cut between two characters
      EXPECT_GE(box->width(), std::min(plain.width(), widest - slack));
      box->hide();
    }
  }
}

// A trash report of six files whose long last names differ only in a word
// inside them, at a small, a middle and a large font: every line keeps what
// its file differs by, so no two lines are alike.
TEST(MessageDialogs, AlikeLongLastNamesAreToldApart) {
  const QStringList regions{"North", "South", "East", "West", "Central", "Coastal"};
  QStringList paths;
  for (const QString& region : regions)
    paths << QStringLiteral(
                 "/home/alex/Documents/Board/2026/2026-12-17 Meeting notes - Project Alpha - Region %1 - Draft 3 - "
                 "reviewed by legal and finance - final version for the board.txt")
                 .arg(region);
  for (int points : {9, 12, 17}) {
    SCOPED_TRACE(testing::Message() << points << " pt");
    FontScope font(points);
    std::unique_ptr<QMessageBox> box(UITools::MakeMessageDialog(
        nullptr, "note", "*", "", "", "Some items could not be moved to the trash.", paths.join('\n')));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    expectTextsWhole(box.get());
    const QStringList lines = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->text().split('\n');
    ASSERT_EQ(lines.size(), paths.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // Cut where it stays unlike the others, or kept whole where it differs.
      EXPECT_TRUE(lines[i].contains("Region " + regions[i].left(4))) << lines[i].toStdString();
      for (qsizetype j = 0; j < i; ++j) EXPECT_NE(lines[i].toStdString(), lines[j].toStdString());
    }
  }
}

// A style that lays out dialog buttons as one desktop does.
class ButtonLayoutStyle : public QProxyStyle {
 public:
  explicit ButtonLayoutStyle(QDialogButtonBox::ButtonLayout layout)
      : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), mLayout(layout) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_DialogButtonLayout) return mLayout;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }

 private:
  QDialogButtonBox::ButtonLayout mLayout;
};

// Under each of the toolkit's dialog button layouts (the GTK theme's is
// GNOME's, Cancel first), Return answers the action button and Escape the
// cancel button of a question with all three buttons; the layout decides
// only where they stand.
TEST(MessageDialogs, ReturnAndEscapeAnswerTheActionAndCancelButtonsInEveryButtonLayout) {
  const QString savedStyle = QApplication::style()->name();
  for (auto layout : {QDialogButtonBox::WinLayout, QDialogButtonBox::MacLayout, QDialogButtonBox::KdeLayout,
                      QDialogButtonBox::GnomeLayout, QDialogButtonBox::AndroidLayout}) {
    QApplication::setStyle(new ButtonLayoutStyle(layout));
    for (const auto& [key, code] : {std::pair{Qt::Key_Return, 1}, std::pair{Qt::Key_Escape, 2}}) {
      SCOPED_TRACE(testing::Message() << "layout " << int(layout) << ", key " << key);
      int answer = -1;
      QWidget window;
      window.show();
      UITools::ShowMessageDialog(&window, "ask", "Go On", "*", "Other Way", "Go on?", "", &window,
                                 [&answer](int c) { answer = c; });
      auto* box = window.findChild<QMessageBox*>();
      ASSERT_TRUE(box);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
      QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, key);
      QTRY_COMPARE(answer, code);
    }
  }
  QApplication::setStyle(savedStyle);
}

}  // namespace
