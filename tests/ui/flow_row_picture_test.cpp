// A criteria-like row of flow controls, laid out from the left, and a button
// row laid out from the right. With ZV_SCREENSHOT_DIR set the window is saved
// there as "flow-row.png" (scripts run it under Xvfb to look at it).
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <QtTest/QTest>
#include <cstdlib>
#include <gtest/gtest.h>

#include "ui/BetterEditField.h"
#include "ui/ControlGeometry.h"
#include "ui/CustomButton.h"
#include "ui/AddChoiceButton.h"
#include "ui/FlowPushButton.h"
#include "ui/FlowSmallLabel.h"
#include "ui/FlowLayouter.h"
#include "ui/MySearchFieldCocoa.h"
#include "ui/NumberEdit.h"
#include "ui/FlowBetterPopupMenu.h"
#include "ui/RemappingFlowPopupMenu.h"
#include "ui/SearchField.h"

namespace {

TEST(FlowRowPicture, ARowOfFlowControlsKeepsItsGapsAndNothingOverlaps) {
  QWidget window;
  window.setWindowTitle("Flow row");
  window.resize(640, 150);

  // Both layouters share one window, so their rectangles decide who belongs to which: this one
  // covers y 10 to 40 and the button row's covers y 60 to 94. The designed gaps here are all 8;
  // subject, for instance, ends at 120 and verb starts at 128.
  auto* row = new FlowLayouter(&window);
  row->setGeometry(10, 10, 560, 30);
  auto* subject = new FlowBetterPopupMenu(&window);
  subject->addItems({"Name", "Contents", "Modification Date"});
  subject->FlowText = [] { return QStringLiteral("Name\nContents\nModification Date"); };
  subject->setGeometry(20, 14, 100, 22);
  auto* verb = new RemappingFlowPopupMenu(&window);
  verb->DeleteAllRows();
  verb->AddRows({"contains", "begins with", "ends with", "is"}, {3, 0, 1, 2});
  verb->SetListIndex(0);
  verb->setGeometry(128, 14, 90, 22);
  auto* value = new BetterEditField(&window);
  value->setText("report");
  value->setGeometry(226, 14, 160, 22);
  auto* add = new AddChoiceButton(&window);
  add->setGeometry(394, 12, 108, 24);
  auto* remove = new CustomButton(&window);
  {
    QImage minus(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before the bar, 10 wide and 2 high, is
    // drawn.
    minus.fill(Qt::transparent);
    for (int y = 7; y < 9; ++y)
      for (int x = 3; x < 13; ++x) minus.setPixelColor(x, y, QColor(90, 90, 90));
    remove->Icon = minus;
  }
  remove->setGeometry(510, 15, 18, 18);

  auto* buttons = new FlowLayouter(&window);
  buttons->Anchor = 1;
  buttons->setGeometry(300, 60, 330, 34);
  auto* status = new FlowSmallLabel("1,234 items found", &window);
  status->setGeometry(310, 68, 80, 16);
  auto* find = new FlowPushButton("Find", &window);
  find->FlowText = [] { return QStringLiteral("Find All"); };
  find->setGeometry(545, 62, 80, 28);

  // The filter and size fields at y 110 lie outside both rectangles, so neither layout touches
  // them.
  auto* filter = new MySearchFieldCocoa(&window);
  filter->SetDescriptiveText("Filter name");
  filter->setGeometry(10, 110, 220, 24);
  auto* size = new NumberEdit::NumberEdit(&window);
  size->setGeometry(240, 110, 50, 26);
  size->SetValue(12);

  window.show();
  // Open comes before the layout because it sets the caption and extra space that the button's
  // width is measured from.
  add->Open();
  row->ApplyFlowLayout();
  buttons->ApplyFlowLayout();

  // Each control keeps its designed gap to the one before it.
  EXPECT_EQ(verb->x() - (subject->x() + subject->width()), 8);
  EXPECT_EQ(value->x() - (verb->x() + verb->width()), 8);
  EXPECT_EQ(add->x() - (value->x() + value->width()), 8);
  EXPECT_EQ(remove->x() - (add->x() + add->width()), 8);
  // The designed right edge is 545 + 80 = 625, so a wider button has to grow to the left.
  EXPECT_EQ(find->x() + find->width(), 625) << "the right-anchored row keeps its right edge";
  // Only overlap is ruled out here, not a change in the gap.
  EXPECT_GE(find->x() - (status->x() + status->width()), 0);

  // The layout checks above run either way; the picture is an extra. A directory that cannot be
  // made shows up as a failed save.
  if (const char* dir = std::getenv("ZV_SCREENSHOT_DIR")) {
    QDir().mkpath(dir);
    EXPECT_TRUE(window.grab().save(QDir(dir).filePath("flow-row.png")));
  }
}

}  // namespace
