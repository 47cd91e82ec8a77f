// Texts from outside shown as written: a plain label, a tool tip that shows
// its text (tags, entities, line breaks, runs of blanks) and no link, and a
// list cut to ten names and a count, and long paths and words fitted to a
// width, their last names kept.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/PlainText.h"
#include "zvgui/Wait.h"

namespace {

// What a tool tip label shows of `tip`: Qt reads it as mark-up when it
// might be rich text.
QString shownTip(const QString& tip, bool* linked = nullptr) {
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument doc;
  doc.setHtml(tip);
  if (linked)
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) *linked = *linked || it.fragment().charFormat().isAnchor();
  return doc.toPlainText();
}

const QString kTexts[] = {
    QStringLiteral(R"(x<b>BOLD</b><a href="file:///etc/passwd">here</a>)"),
    QStringLiteral("report_<b>bold.txt"),
    QStringLiteral("Name: a<i>b.txt\nSize: 10\n\nKind: <qt>text</qt>"),
    QStringLiteral("<!DOCTYPE html><p>para</p>"),
    QStringLiteral("&amp; &lt;b&gt; &#65; & < >"),
    QStringLiteral("<b>two  blanks   and\ttab</b>"),
    QStringLiteral("<img src=\"file:///etc/passwd\">"),
    QStringLiteral("plain text, no tags"),
};

TEST(PlainText, ALabelMadePlainShowsItsTextAndNoLink) {
  QLabel label;
  label.setOpenExternalLinks(true);
  label.setTextInteractionFlags(Qt::TextBrowserInteraction);
  UITools::SetPlainText(&label, kTexts[0]);
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.text(), kTexts[0]);
  EXPECT_FALSE(label.openExternalLinks());
  EXPECT_FALSE(label.textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
  EXPECT_TRUE(label.textInteractionFlags() & Qt::TextSelectableByMouse) << "selection stays as it was";
}

TEST(PlainText, AToolTipShowsItsTextAsWrittenWithItsLineBreaks) {
  for (const QString& text : kTexts) {
    SCOPED_TRACE(text.toStdString());
    bool linked = false;
    const QString tip = UITools::PlainToolTip(text);
    EXPECT_EQ(shownTip(tip, &linked), text);
    EXPECT_FALSE(linked);
    if (!Qt::mightBeRichText(text)) EXPECT_EQ(tip, text) << "a plain tip stays as it is";
  }
  // And as the tool tip shows it.
  QWidget w;
  w.show();
  UITools::ShowPlainToolTip(QPoint(10, 10), kTexts[2], &w, QRect());
  ZV_TRY_VERIFY(QToolTip::isVisible());
  EXPECT_EQ(shownTip(QToolTip::text()), kTexts[2]);
  QToolTip::hideText();
}

TEST(PlainText, AListNamesTenThenCountsTheRest) {
  QStringList names;
  for (int i = 0; i < 2000; ++i) names << QStringLiteral("/gone/place-%1").arg(i);
  const QString listed = UITools::ListedNames(names, QStringLiteral("\n"));
  const QStringList lines = listed.split('\n');
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines[0], names[0]);
  EXPECT_EQ(lines[9], names[9]);
  EXPECT_EQ(lines[10], QStringLiteral("and %1 more").arg(QLocale().toString(1990)));

  EXPECT_EQ(UITools::ListedNames(names.mid(0, 10), QStringLiteral(", ")), names.mid(0, 10).join(", "))
      << "ten: no count";
  EXPECT_EQ(UITools::ListedNames({}, QStringLiteral(", ")), QString());
  // Only the first names given, the count of all: the same text.
  EXPECT_EQ(UITools::ListedNames(names.mid(0, 10), QStringLiteral("\n"), UITools::kListedNames, names.size()), listed);
  EXPECT_EQ(UITools::ListedNames(names.mid(0, 3), QStringLiteral(", "), UITools::kListedNames, 5),
            names.mid(0, 3).join(", ") + ", and 2 more");

  // A very long name keeps its two ends.
  const QString longName = QStringLiteral("/start") + QString(5000, 'x') + QStringLiteral("end.txt");
  const QString cut = UITools::ListedNames({longName}, QString());
  EXPECT_EQ(cut.size(), UITools::kListedNameChars + 1);
  EXPECT_TRUE(cut.startsWith("/start"));
  EXPECT_TRUE(cut.endsWith("end.txt"));
  EXPECT_TRUE(cut.contains(QChar(0x2026)));
}

// Paths of 4,816 characters: twenty long folders, then a last name that
// differs from its siblings' only at its start.
QString deepPath(int n, int lastNameChars = 210) {
  QString p = QStringLiteral("/data");
  for (int i = 0; i < 20; ++i) p += QStringLiteral("/folder-%1-").arg(i, 2, 10, QChar('0')) + QString(219, 'f');
  const QString last = QStringLiteral("longfile-%1-").arg(n);
  p += "/" + last + QString(lastNameChars - last.size(), 'x');
  return p;
}

QString lastName(const QString& path) { return path.mid(path.lastIndexOf('/')); }

TEST(PlainText, AListedPathKeepsItsLastNameWholeAndLosesItsFoldersFirst) {
  QStringList paths;
  for (int n = 1; n <= 6; ++n) paths << deepPath(n);
  ASSERT_EQ(paths[0].size(), 4816);
  const QStringList lines = UITools::ListedNames(paths, QStringLiteral("\n")).split('\n');
  ASSERT_EQ(lines.size(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(lines[i].size(), UITools::kListedNameChars + 1);
    EXPECT_TRUE(lines[i].startsWith("/data/folder-00-"));
    EXPECT_TRUE(lines[i].endsWith(lastName(paths[i]))) << "the last name kept whole";
  }
  EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), 6) << "six entries that look the same";
}

// Lines fitted to a width by the font: a path keeps its last name whole
// while it fits and loses its folders first; a last name wider than the
// line keeps its two ends; prose keeps its words and cuts only a word wider
// than the line; nothing comes out wider than the width.
TEST(PlainText, LinesFitTheWidthByTheFontAndKeepTheLastNameWhereItFits) {
  const QFontMetrics fm(QApplication::font());
  const int width = fm.horizontalAdvance(QString(60, 'x'));
  const QChar dots(0x2026);
  const QString shortPath = QStringLiteral("/home/me/notes.txt");
  const QString longLast = QStringLiteral("/home/me/") + QStringLiteral("start-") + QString(200, 'y') + "-end.txt";
  struct Case {
    const char* name;
    QString line;
    QString startsWith, endsWith;  // empty: any
    bool unchanged;
  } cases[] = {
      {"a line that fits", shortPath, shortPath, shortPath, true},
      {"a deep path", deepPath(3, 30), "/data/", lastName(deepPath(3, 30)), false},
      {"a path whose last name is wider than the line", longLast, QString(dots) + "/start-", "-end.txt", false},
      {"prose with a long path in it", "Could not move " + deepPath(4, 30) + " to the trash.", "Could not move /data/",
       lastName(deepPath(4, 30)) + " to the trash.", false},
      {"prose with an unbroken run", "Name: " + QString(400, 'z') + " (gone)", "Name: z", "z (gone)", false},
      {"prose that only wraps", QStringList(40, QStringLiteral("word")).join(' '),
       QStringList(40, QStringLiteral("word")).join(' '), QString(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = UITools::ElidedLine(c.line, fm, width);
    if (c.unchanged) {
      EXPECT_EQ(out, c.line);
      continue;
    }
    EXPECT_NE(out, c.line);
    EXPECT_TRUE(out.contains(dots)) << out.toStdString();
    EXPECT_TRUE(out.startsWith(c.startsWith)) << out.toStdString();
    EXPECT_TRUE(out.endsWith(c.endsWith)) << out.toStdString();
    for (const QString& word : (out.startsWith('/') ? QStringList{out} : out.split(' ')))
      EXPECT_LE(fm.horizontalAdvance(word), width) << word.toStdString();
  }
  // A path the list already cut keeps its start and its last name at every
  // width that has room for them.
  const QString listed = UITools::ListedNames({deepPath(5, 12)}, QString());
  const QString last = lastName(deepPath(5, 12));
  for (int w = fm.horizontalAdvance("/data//data/f" + QString(dots) + last); w < fm.horizontalAdvance(listed); w += 7) {
    SCOPED_TRACE(w);
    const QString out = UITools::ElidedLine(listed, fm, w);
    EXPECT_TRUE(out.startsWith("/data/") && out.endsWith(last)) << out.toStdString();
    EXPECT_LE(fm.horizontalAdvance(out), w);
  }
  // Each line of a text on its own.
  EXPECT_EQ(UITools::ElidedText("Failed:\n" + shortPath + "\n" + deepPath(1, 30), fm, width).split('\n').mid(0, 2),
            (QStringList{"Failed:", shortPath}));
}

// Six paths of about 225 characters that differ only in a middle folder,
// cut to a line: each keeps its own folder, and its last name; the same for
// six paths of 700 characters cut to the listed length.
TEST(PlainText, SimilarPathsKeepWhereTheyDiffer) {
  QStringList similar;
  for (int n = 1; n <= 6; ++n)
    similar << QStringLiteral(
                   "/srv/backup/daily/var/lib/containers/storage/overlay-layers/"
                   "0b7d1c5e9a3f2b8d4c6e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b0c/run-%1/diff/usr/local/"
                   "share/doc/packages/libexample-common/examples/configuration/defaults/README.md")
                   .arg(n);
  const QFontMetrics fm(QApplication::font());
  for (int width : {fm.horizontalAdvance(QString(40, 'x')), fm.horizontalAdvance(QString(80, 'x'))}) {
    SCOPED_TRACE(width);
    const QStringList lines = UITools::ElidedText(similar.join('\n'), fm, width).split('\n');
    ASSERT_EQ(lines.size(), 6);
    for (int i = 0; i < 6; ++i) {
      EXPECT_LE(fm.horizontalAdvance(lines[i]), width) << lines[i].toStdString();
      EXPECT_TRUE(lines[i].contains(QStringLiteral("/run-%1/").arg(i + 1))) << lines[i].toStdString();
      EXPECT_TRUE(lines[i].endsWith("/README.md")) << lines[i].toStdString();
    }
  }
  QStringList deep;
  for (int n = 1; n <= 6; ++n)
    deep << QStringLiteral("/srv/") + QString(300, 'a') + QStringLiteral("/run-%1/").arg(n) + QString(300, 'b') +
                "/README.md";
  const QStringList listed = UITools::ListedNames(deep, QStringLiteral("\n")).split('\n');
  ASSERT_EQ(listed.size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_LE(listed[i].size(), UITools::kListedNameChars + 1);
    EXPECT_TRUE(listed[i].startsWith("/srv/aaa")) << listed[i].toStdString();
    EXPECT_TRUE(listed[i].contains(QStringLiteral("/run-%1/").arg(i + 1))) << listed[i].toStdString();
    EXPECT_TRUE(listed[i].endsWith("/README.md")) << listed[i].toStdString();
  }
}

}  // namespace

namespace {

// Six names that differ only in a word inside a last name wider than the
// line, as an alert lays them out at a small, a middle and a large font and
// as a list bounds them: each line keeps the words where its name differs,
// so that no two lines are alike, and fits its width.
TEST(PlainText, AlikeLongLastNamesKeepWhereTheyDiffer) {
  const QStringList regions{"North", "South", "East", "West", "Central", "Coastal"};
  const QString pattern = QStringLiteral(
      "2026-12-17 Meeting notes - Project Alpha - Region %1 - Draft 3 - reviewed by legal and finance - final "
      "version for the board.txt");
  QStringList paths, prose;
  for (const QString& region : regions) {
    paths << QStringLiteral("/home/alex/Documents/Board/2026/") + pattern.arg(region);
    prose << pattern.arg(region) + QString(200, 'x');  // a name without slashes, longer than a listed name
  }
  const QFont saved = QApplication::font();
  for (int points : {9, 12, 17}) {
    QFont font = saved;
    font.setPointSize(points);
    const QFontMetrics fm(font);
    // A small screen's line, a large screen's at 12 pt and the widest an
    // alert's line may be.
    for (int width : {240, 420, 700}) {
      SCOPED_TRACE(testing::Message() << points << " pt, " << width << " px");
      const QStringList lines = UITools::ElidedText(paths.join('\n'), fm, width).split('\n');
      ASSERT_EQ(lines.size(), paths.size());
      for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_LE(fm.horizontalAdvance(lines[i]), width) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(regions[i])) << lines[i].toStdString();
        for (qsizetype j = 0; j < i; ++j) EXPECT_NE(lines[i].toStdString(), lines[j].toStdString());
      }
    }
  }
  for (const QStringList& names : {paths, prose}) {
    const QStringList listed = UITools::ListedNames(names, QStringLiteral("\n")).split('\n');
    ASSERT_EQ(listed.size(), names.size());
    for (qsizetype i = 0; i < listed.size(); ++i) {
      EXPECT_LE(listed[i].size(), UITools::kListedNameChars + 1);
      EXPECT_TRUE(listed[i].contains(regions[i])) << listed[i].toStdString();
      for (qsizetype j = 0; j < i; ++j) EXPECT_NE(listed[i].toStdString(), listed[j].toStdString());
    }
  }
}

}  // namespace
