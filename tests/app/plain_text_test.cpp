// Texts from outside shown as written: every label, alert, tool tip and help
// tag that shows a path, a file name, a document's text or a D-Bus argument
// is swept with names that look like mark-up. None may be read as mark-up
// (a part of the name hidden, line breaks lost) or become a link; and an
// alert that lists what it was given lists a bounded part of it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QTextDocument>
#include <QToolTip>

#include "app/SystemServices.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/HelpTag.h"
#include "windows/results/ResultsWin.h"
#include "AppFixture.h"

namespace {

// A name with tags and a link (never a file's name: it holds slashes).
const QString kMarkup = QStringLiteral(R"(x<b>BOLD</b><a href="file:///etc/passwd">here</a>)");
// A file's name that looks like mark-up.
const char kMarkupFile[] = "report_<b>bold.txt";

// What a text shows when a label (or a tool tip) of this format shows it:
// the text itself when it is read as plain text, else what its mark-up
// renders to.
QString shownAs(const QString& text, Qt::TextFormat format) {
  const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
  if (!rich) return text;
  QTextDocument doc;
  doc.setHtml(text);
  return doc.toPlainText();
}
QString shown(const QLabel* label) { return shownAs(label->text(), label->textFormat()); }
QString shownTip(const QString& tip) { return shownAs(tip, Qt::AutoText); }

// Whether `label` may show or open a link: only a label read as mark-up can.
bool mayLink(const QLabel* label) {
  return label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text()) &&
         label->text().contains(QLatin1String("<a"), Qt::CaseInsensitive);
}

class PlainTextTest : public zvapp::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    FindServices::SetBeepHook([] {});
  }
  void TearDown() override {
    for (ResultsWin* w : ResultsWin::Instances()) w->close();
    QTRY_VERIFY(ResultsWin::Instances().empty());
    FindServices::SetBeepHook({});
    AppFixture::TearDown();
  }
  // Each alert: what its labels show, and whether one of them may link.
  void onDialog(QDialog* d) override {
    Alert a{d->objectName(), {}, false};
    d->show();  // the labels of a message box are laid out when it shows
    for (QLabel* label : d->findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;
      a.texts << shown(label);
      a.mayLink = a.mayLink || mayLink(label);
    }
    d->hide();
    alerts.push_back(a);
  }

  struct Alert {
    QString name;
    QStringList texts;  // as shown
    bool mayLink;
  };
  std::vector<Alert> alerts;
};

TEST_F(PlainTextTest, AlertsLabelsToolTipsAndHelpTagsShowOutsideTextsAsWritten) {
  // A saved search whose missing place looks like mark-up.
  windowWith({kMarkup.toStdString()});
  ZV_TRY_EQ(alerts.size(), size_t(1));
  EXPECT_EQ(alerts[0].name, QStringLiteral("FindWinMessage"));
  EXPECT_TRUE(alerts[0].texts.join('\n').contains(kMarkup)) << alerts[0].texts.join('\n').toStdString();
  EXPECT_FALSE(alerts[0].mayLink);

  // A findInside place and a Services message name from outside.
  alerts.clear();
  const std::string missing = tree.path("gone") + "/" + kMarkup.toStdString();
  app->HandleServicesRequest(QStringLiteral("findInside"), QString(), {missing});
  app->HandleServicesRequest(kMarkup, QString(), {});
  ZV_TRY_EQ(alerts.size(), size_t(2));
  EXPECT_EQ(alerts[0].name, QStringLiteral("missingServicesPlaces"));
  EXPECT_TRUE(alerts[0].texts.join('\n').contains(QString::fromStdString(missing)))
      << alerts[0].texts.join('\n').toStdString();
  EXPECT_EQ(alerts[1].name, QStringLiteral("unknownServicesMessage"));
  EXPECT_TRUE(alerts[1].texts.join('\n').contains(kMarkup)) << alerts[1].texts.join('\n').toStdString();
  for (const Alert& a : alerts) EXPECT_FALSE(a.mayLink) << a.name.toStdString();
  EXPECT_TRUE(handedOver.empty()) << "nothing was searched";

  // The find window's status: the place searched and the last name found.
  FindWin* w = FindWin::OpenWindows().front();
  for (const char* name : {"currentTargetTxt", "foundItemTxt"}) {
    SCOPED_TRACE(name);
    auto* label = w->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr);
    label->setText(kMarkup);
    EXPECT_EQ(shown(label), kMarkup);
    EXPECT_FALSE(mayLink(label));
  }

  // The results window's path text and its tool tip, and an item's help tag.
  tree.file(kMarkupFile, 10);
  auto results = std::make_shared<FindResults>();
  results->AddItem(rtest::ItemFor(tree.path(kMarkupFile)));
  ResultsWin* rw = ResultsWin::Create(results, SaveableSearchInfo::CloneForResultsWin("r", {"/tmp", "-", "-"}, false));
  QTRY_VERIFY(rw->DataReady() && rw->FlatModel()->Count() == 1);
  rw->flatList()->selectionModel()->select(rw->FlatModel()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const QString path = QString::fromStdString(tree.path(kMarkupFile));
  QTRY_COMPARE(rw->ItemPath(), path);
  rw->resize(3000, rw->height());  // the whole path fits
  ZV_TRY_VERIFY(rw->pathText()->text() == path);
  EXPECT_EQ(shown(rw->pathText()), path);
  EXPECT_EQ(shownTip(rw->pathText()->toolTip()), path);

  HelpTag::Show(rw->flatList()->viewport(), rw->FlatModel()->ItemAt(0), QPoint(10, 10), QRect());
  ZV_TRY_VERIFY(QToolTip::isVisible());
  const QString tag = shownTip(QToolTip::text());
  EXPECT_TRUE(tag.startsWith(QStringLiteral("Name: ") + kMarkupFile + "\n")) << tag.toStdString();
  EXPECT_EQ(tag, HelpTag::Text(*rw->FlatModel()->ItemAt(0))) << "every line, as written";
  HelpTag::Hide();
}

// A message listing what it was given lists a part and counts the rest, so
// that it fits the screen.
TEST_F(PlainTextTest, AlertsListingPlacesListABoundedNumber) {
  struct Case {
    const char* name;
    int places;
    bool services;
  };
  for (const Case c : {Case{"findInside", 2000, true}, Case{"saved search", 20000, false}}) {
    SCOPED_TRACE(c.name);
    alerts.clear();
    std::vector<std::string> places;
    for (int i = 0; i < c.places; ++i) places.push_back(tree.path("gone/place-" + std::to_string(i)));
    if (c.services)
      app->HandleServicesRequest(QStringLiteral("findInside"), QString(), places);
    else
      windowWith(places);
    ZV_TRY_EQ(alerts.size(), size_t(1));
    const QString text = alerts[0].texts.join('\n');
    // A long path is cut to fit its line, its last name kept.
    EXPECT_TRUE(text.contains(QStringLiteral("/place-0"))) << text.left(2000).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("/place-%1").arg(c.places - 1)));
    const QString more = QStringLiteral("and %1 more").arg(QLocale().toString(c.places - 10));
    EXPECT_TRUE(text.contains(more)) << text.left(2000).toStdString();
    EXPECT_LT(text.size(), 10 * 400 + 400);
  }
}

}  // namespace
