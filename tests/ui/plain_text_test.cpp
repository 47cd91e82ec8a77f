// Texts from outside shown as written: a plain label, a tool tip that shows
// its text (tags, entities, line breaks, runs of blanks) and no link, and a
// list cut to ten names and a count.
#include <QLabel>
#include <QLocale>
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

}  // namespace
