// The flow layout: rows re-flow to their controls' natural widths keeping the
// designed gaps, from either edge, and the width rules of the flow controls.
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

#include "core/Tr.h"
#include "ui/ControlGeometry.h"
#include "ui/AddChoiceButton.h"
#include "ui/FlowCocoaButton.h"
#include "ui/FlowControls.h"
#include "ui/FlowPushButton.h"
#include "ui/FlowLabel.h"
#include "ui/FlowSmallLabel.h"
#include "ui/SmallLabel.h"
#include "ui/FlowPopupMenu.h"
#include "ui/FlowLayouter.h"

namespace {

// A control that wants a width the test sets.
class Wants : public QWidget, public FlowLayoutControl {
 public:
  // Without a wish, or with a negative one, the control asks for its designed width and so causes
  // no change. A test that needs a negative wish has to set want afterwards.
  Wants(QWidget* parent, QRect r, int wanted = -1) : QWidget(parent), want(wanted < 0 ? r.width() : wanted) {
    setGeometry(r);
  }
  // Both fields are read at each call, so a test can change the wish or make the measuring fail
  // after the control is built.
  int32_t FlowOptimalWidth() override {
    if (fail) throw std::runtime_error("measure failed");
    return want;
  }
  int want;
  bool fail = false;
};

// A pane with one layouter over part of it. The tests add their controls as children of the pane,
// which deletes them and the layouter, so nothing here is freed by hand. Anchor 0 lays out from
// the left edge and 1 from the right.
struct Row {
  QWidget pane;
  FlowLayouter* layouter;
  explicit Row(QRect rect, int anchor = 0) {
    pane.resize(800, 200);
    layouter = new FlowLayouter(&pane);
    layouter->setGeometry(rect);
    layouter->Anchor = anchor;
  }
};

TEST(FlowLayouter, LeftToRightGrowthMovesTheRestAndReportsTheDelta) {
  Row row(QRect(10, 10, 300, 30));
  // a wants 20 more than its designed 50. It then ends at 90 instead of 70, and the gap of 10 puts
  // b at 100; b ends at 160, and the same gap puts c at 170. The layouter grows by the same 20,
  // from 300 to 320.
  auto* a = new Wants(&row.pane, QRect(20, 15, 50, 20), 70);
  auto* b = new Wants(&row.pane, QRect(80, 15, 60, 20));
  auto* c = new QWidget(&row.pane);  // not a flow control: moves, keeps its width
  c->setGeometry(150, 15, 40, 20);
  QSignalSpy resized(row.layouter, &FlowLayouter::Resized);

  row.layouter->ApplyFlowLayout();

  EXPECT_EQ(a->geometry(), QRect(20, 15, 70, 20));
  EXPECT_EQ(b->geometry(), QRect(100, 15, 60, 20));
  EXPECT_EQ(c->geometry(), QRect(170, 15, 40, 20));
  EXPECT_EQ(row.layouter->geometry(), QRect(10, 10, 320, 30));
  ASSERT_EQ(resized.count(), 1);
  EXPECT_EQ(resized.at(0).at(0).toInt(), 20);
  EXPECT_TRUE(row.layouter->DidApply());

  // Nothing changed since: the second apply changes nothing and says nothing.
  row.layouter->ApplyFlowLayout();
  EXPECT_EQ(resized.count(), 1);
  EXPECT_EQ(b->geometry(), QRect(100, 15, 60, 20));
  EXPECT_EQ(row.layouter->geometry(), QRect(10, 10, 320, 30));
}

TEST(FlowLayouter, RightToLeftGrowthKeepsTheRightEdgeAndReportsTheLeftEdgeChange) {
  Row row(QRect(100, 10, 300, 30), 1);
  // Worked from the right: b ends at 350 and wants 120, so it starts at 230. The designed gap
  // between a and b is 250 - 200 = 50, so a ends at 180 and starts at 130. The layouter's left
  // edge goes from 100 to 80 while its right edge stays at 400.
  auto* a = new Wants(&row.pane, QRect(150, 15, 50, 20));
  auto* b = new Wants(&row.pane, QRect(250, 15, 100, 20), 120);
  QSignalSpy resized(row.layouter, &FlowLayouter::Resized);

  row.layouter->ApplyFlowLayout();

  EXPECT_EQ(b->geometry(), QRect(230, 15, 120, 20)) << "the last control's right edge stays";
  EXPECT_EQ(a->geometry(), QRect(130, 15, 50, 20));
  EXPECT_EQ(row.layouter->geometry(), QRect(80, 10, 320, 30)) << "the layouter's right edge stays";
  ASSERT_EQ(resized.count(), 1);
  // With the right anchor the signal carries the movement of the left edge, so growth gives a
  // negative number.
  EXPECT_EQ(resized.at(0).at(0).toInt(), -20);

  row.layouter->ApplyFlowLayout();
  EXPECT_EQ(resized.count(), 1);
}

TEST(FlowLayouter, AControlLockedOnBothSidesKeepsItsFarEdge) {
  {
    SCOPED_TRACE("left to right: the locked control narrows, its right edge stays");
    Row row(QRect(0, 0, 400, 30));
    auto* a = new Wants(&row.pane, QRect(10, 5, 50, 20), 70);
    auto* locked = new QWidget(&row.pane);
    locked->setGeometry(100, 5, 200, 20);
    // Locks on both left and right make a control absorb the change instead of passing it on. Here
    // a ends at 80 and the gap of 40 puts the locked left edge at 120; its right edge stays at
    // 300, which leaves a width of 180.
    UITools::SetLocks(locked, UITools::LockLeft | UITools::LockRight | UITools::LockTop);
    QSignalSpy resized(row.layouter, &FlowLayouter::Resized);
    row.layouter->ApplyFlowLayout();
    EXPECT_EQ(a->width(), 70);
    EXPECT_EQ(locked->geometry(), QRect(120, 5, 180, 20));
    ASSERT_EQ(resized.count(), 1);
    EXPECT_EQ(resized.at(0).at(0).toInt(), 20);
  }
  {
    SCOPED_TRACE("right to left: the locked control keeps its left edge, nothing left of it moves");
    Row row(QRect(0, 0, 400, 30), 1);
    auto* first = new Wants(&row.pane, QRect(10, 5, 40, 20));
    auto* locked = new QWidget(&row.pane);
    locked->setGeometry(60, 5, 200, 20);
    UITools::SetLocks(locked, UITools::LockLeft | UITools::LockRight);
    // It ends at 350 and wants 70, so it starts at 280. The gap of 40 puts the locked control's
    // right edge at 240, and with its left edge held at 60 it is 180 wide. No change is left over
    // for first or the layouter, hence no signal.
    auto* right = new Wants(&row.pane, QRect(300, 5, 50, 20), 70);
    QSignalSpy resized(row.layouter, &FlowLayouter::Resized);
    row.layouter->ApplyFlowLayout();
    EXPECT_EQ(right->geometry(), QRect(280, 5, 70, 20));
    EXPECT_EQ(locked->geometry(), QRect(60, 5, 180, 20));
    EXPECT_EQ(first->geometry(), QRect(10, 5, 40, 20));
    EXPECT_EQ(row.layouter->x(), 0);
    EXPECT_EQ(resized.count(), 0);
  }
}

TEST(FlowLayouter, WhichControlsTakePart) {
  // The rectangle reaches to x 300 and y 140. A control takes part when its top-left or
  // bottom-right corner lies inside, and the edges count as inside: onEdge ends exactly at 300,
  // 140.
  Row row(QRect(100, 100, 200, 40));
  // Top-left outside, bottom-right inside: takes part.
  auto* straddling = new QWidget(&row.pane);
  straddling->setGeometry(90, 90, 30, 20);
  // Wider than the rectangle on both sides: both corners outside.
  auto* wide = new QWidget(&row.pane);
  wide->setGeometry(50, 90, 400, 60);
  // Bottom-right corner exactly on the right and bottom edges: inside.
  auto* onEdge = new Wants(&row.pane, QRect(280, 120, 20, 20), 30);
  auto* excluded = new Wants(&row.pane, QRect(150, 110, 20, 20), 90);
  auto* other = new QWidget(&row.pane);  // another parent's child
  auto* nested = new Wants(other, QRect(0, 0, 10, 10), 90);
  other->setGeometry(0, 0, 1, 1);

  row.layouter->ApplyFlowLayout(nullptr, {excluded});

  EXPECT_EQ(wide->geometry(), QRect(50, 90, 400, 60));
  EXPECT_EQ(excluded->geometry(), QRect(150, 110, 20, 20));
  EXPECT_EQ(nested->width(), 10);
  EXPECT_EQ(onEdge->width(), 30);
  EXPECT_EQ(straddling->x(), 90);
  // Only the 10 that onEdge gains are added to 200. Had excluded been counted, its wish for 70
  // more would show here.
  EXPECT_EQ(row.layouter->width(), 210);
}

TEST(FlowLayouter, AParentFilterTakesThatWidgetsChildrenInThePanesCoordinates) {
  Row row(QRect(0, 50, 400, 40));
  auto* canvas = new QWidget(&row.pane);
  canvas->setGeometry(0, 40, 400, 100);
  // The layouter covers y 50 to 90 in the pane. In the canvas's own coordinates a lies at y 15 to
  // 35, outside that range, so it is found only if its position is mapped to the pane first. Its
  // new geometry is still set in canvas coordinates.
  auto* a = new Wants(canvas, QRect(10, 15, 50, 20), 80);  // (10, 55) in the pane
  auto* b = new Wants(canvas, QRect(100, 15, 50, 20));
  auto* sibling = new Wants(&row.pane, QRect(200, 55, 50, 20), 90);

  row.layouter->ApplyFlowLayout(canvas);

  EXPECT_EQ(a->geometry(), QRect(10, 15, 80, 20));
  EXPECT_EQ(b->geometry(), QRect(130, 15, 50, 20));
  EXPECT_EQ(sibling->width(), 50) << "not a child of the parent given";
}

TEST(FlowLayouter, StackedAlternativesKeepSharingTheirLeft) {
  // lead grows by 30 and ends at 90, so alt1 goes to 100. The gap from alt1 to alt2 is 70 - 170 =
  // -100, and alt1 now ends at 200, which brings alt2 back to 100. after keeps its gap of 10 and
  // lands at 210.
  Row row(QRect(0, 0, 400, 30));
  auto* lead = new Wants(&row.pane, QRect(10, 5, 50, 20), 80);
  auto* alt1 = new Wants(&row.pane, QRect(70, 5, 100, 20));
  auto* alt2 = new Wants(&row.pane, QRect(70, 5, 100, 20));
  auto* after = new Wants(&row.pane, QRect(180, 5, 40, 20));
  row.layouter->ApplyFlowLayout();
  EXPECT_EQ(alt1->x(), 100);
  EXPECT_EQ(alt2->x(), 100) << "equal lefts keep their order; the overlap is a negative gap";
  EXPECT_EQ(after->x(), 210);
  EXPECT_EQ(lead->width(), 80);
}

TEST(FlowLayouter, EmptyRowsAndFailingMeasures) {
  {
    Row row(QRect(10, 10, 100, 20), 1);
    QSignalSpy resized(row.layouter, &FlowLayouter::Resized);
    row.layouter->ApplyFlowLayout();
    EXPECT_EQ(row.layouter->geometry(), QRect(10, 10, 100, 20));
    EXPECT_EQ(resized.count(), 0);
  }
  {
    Row row(QRect(0, 0, 300, 30));
    auto* a = new Wants(&row.pane, QRect(10, 5, 50, 20), 70);
    auto* b = new Wants(&row.pane, QRect(100, 5, 50, 20), 90);
    // b stands to the right of a, so a is already resized when this measure throws. The exception
    // reaches the caller before b moves, before the layouter's width changes and before Resized is
    // sent.
    b->fail = true;
    QSignalSpy resized(row.layouter, &FlowLayouter::Resized);
    EXPECT_THROW(row.layouter->ApplyFlowLayout(), std::runtime_error);
    // The flag is set even though the run did not finish, so it tells that an apply was started,
    // not that it succeeded.
    EXPECT_TRUE(row.layouter->DidApply());
    EXPECT_EQ(a->width(), 70) << "handled before the failure";
    EXPECT_EQ(b->geometry(), QRect(100, 5, 50, 20));
    EXPECT_EQ(row.layouter->width(), 300);
    EXPECT_EQ(resized.count(), 0);
  }
  {
    SCOPED_TRACE("a negative wish never makes a negative width");
    Row row(QRect(0, 0, 300, 30));
    auto* a = new Wants(&row.pane, QRect(10, 5, 50, 20), -40);
    // The constructor turned -40 into the designed width of 50, so the wish is set again directly.
    a->want = -40;
    row.layouter->ApplyFlowLayout();
    EXPECT_EQ(a->width(), 0);
  }
}

TEST(FlowLayouter, AutoApplyRunsAtTheFirstShowBetweenItsTwoEvents) {
  Row row(QRect(0, 0, 300, 30));
  // Must be set before the pane is shown, since the first show is what starts the layout.
  row.layouter->AutoApply = true;
  auto* a = new Wants(&row.pane, QRect(10, 5, 50, 20), 70);
  // Each entry holds a's width at the time of the signal: the designed 50 before the layout and
  // the wanted 70 after it.
  QStringList order;
  QObject::connect(row.layouter, &FlowLayouter::OpenWillAdjust,
                   [&] { order << "will:" + QString::number(a->width()); });
  QObject::connect(row.layouter, &FlowLayouter::OpenDidAdjust, [&] { order << "did:" + QString::number(a->width()); });
  row.pane.show();
  EXPECT_EQ(order, QStringList({"will:50", "did:70"}));
  row.pane.hide();
  row.pane.show();
  EXPECT_EQ(order.size(), 2) << "once";
}

// ---- width rules of the flow controls

double measured(const QWidget& w, const QString& text) { return QFontMetricsF(w.font()).horizontalAdvance(text); }

// Expected widths are measured with each widget's own font, so the checks hold whichever fonts are
// installed. Each kind of control adds its own fixed space to the text.
TEST(FlowControls, WidthRules) {
  QWidget pane;
  {
    auto* label = new FlowLabel(QStringLiteral("Search &for"), &pane);
    EXPECT_EQ(label->GetOptimalWidth(), FlowMeasure::ToInt(measured(*label, "Search for") + 6));
    // With AutoWidth off the label asks for the width it already has, whatever its text.
    label->AutoWidth = false;
    label->resize(33, 20);
    EXPECT_EQ(label->FlowOptimalWidth(), 33);
  }
  {
    auto* button = new FlowPushButton(QString(), &pane);
    button->MinWidth = 80;
    EXPECT_EQ(button->FlowOptimalWidth(), 80) << "32 is below the bound";
    button->setText(QStringLiteral("Find"));
    button->FlowText = [] { return QStringLiteral("Find All"); };
    EXPECT_EQ(button->GetOptimalWidth(), FlowMeasure::ToInt(measured(*button, "Find All") + 32));
    // An empty FlowText result falls back to the button's own text.
    button->FlowText = [] { return QString(); };
    EXPECT_EQ(button->GetOptimalWidth(), FlowMeasure::ToInt(measured(*button, "Find") + 32));
    // The maximum is applied after the minimum, so when the two contradict each other the maximum
    // wins.
    button->MinWidth = 100;
    button->MaxWidth = 60;
    EXPECT_EQ(button->FlowOptimalWidth(), 60);
  }
  {
    auto* popup = new FlowPopupMenu(&pane);
    EXPECT_EQ(popup->GetOptimalWidth(), 40);
    popup->addItems({"is", "contains a very long verb"});
    EXPECT_EQ(popup->GetOptimalWidth(), FlowMeasure::ToInt(measured(*popup, "contains a very long verb")) + 40);
    // CR LF, a lone CR and a lone LF each end a line, and the widest line counts. FlowText also
    // takes the place of the menu's items.
    popup->FlowText = [] { return QStringLiteral("a\r\nthe widest line of them\rb\nc"); };
    EXPECT_EQ(popup->GetOptimalWidth(), FlowMeasure::ToInt(measured(*popup, "the widest line of them")) + 40);
  }
  {
    auto* small = new FlowSmallLabel(QString(), &pane);
    EXPECT_EQ(small->FlowOptimalWidth(), 0);
    small->setText(QStringLiteral("12 items found"));
    EXPECT_GT(small->FlowOptimalWidth(), 0);
    EXPECT_NE(qobject_cast<SmallLabel*>(small), nullptr) << "gets the small font";
  }
}

TEST(FlowControls, NativeButtonAndAddChoiceButton) {
  QWidget pane;
  auto* plain = new FlowCocoaButton(QString(), &pane);
  EXPECT_EQ(plain->FlowOptimalWidth(), 60) << "18 is below the minimum";

  auto* add = new AddChoiceButton(&pane);
  add->Open();
  EXPECT_EQ(add->text(), QString(QChar(0x2002)) + Tr::More_Choices());
  EXPECT_EQ(Tr::More_Choices(), QStringLiteral("Add Choice"));
  // Open fills in 20 when no extra space was set beforehand; a value set before Open, such as the
  // 12 below, is kept.
  EXPECT_EQ(add->ExtraSpace, 20);
  EXPECT_EQ(add->GetOptimalWidth(), FlowMeasure::ToInt(measured(*add, add->text()) + 18 + 20));
  EXPECT_GE(add->FlowOptimalWidth(), 60);

  auto* designed = new AddChoiceButton(&pane);
  designed->ExtraSpace = 12;
  designed->Open();
  EXPECT_EQ(designed->ExtraSpace, 12);
}

TEST(FlowControls, MnemonicsAreNotMeasured) {
  EXPECT_EQ(FlowMeasure::StripMnemonic("&Just Open"), "Just Open");
  // A doubled ampersand stands for one visible ampersand, so one of the two is still measured.
  EXPECT_EQ(FlowMeasure::StripMnemonic("Salt && Pepper"), "Salt & Pepper");
  // Negative widths become 0 and fractions round to the nearest whole number.
  EXPECT_EQ(FlowMeasure::ToInt(-3.0), 0);
  EXPECT_EQ(FlowMeasure::ToInt(49.6), 50);
}

}  // namespace
