// Dragging found files out of a results view to another application, on a
// real X server: a second X client takes the drop and must receive the
// files' URIs, which it asks the dragging process for only after the drop
// (as file managers do). The pointer is driven with xdotool.
#include <QDrag>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fs/Ref.h"
#include "results/FoundItem.h"
#include "search/SearchHit.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/ItemActions.h"
#include "zvgui/FakeResultsView.h"
#include "zvgui/Wait.h"
#include "zvtest/TempTree.h"

namespace {

/// The pointer, moved and pressed for real through the X server.
void xdo(const QStringList& args) { QProcess::execute(QStringLiteral("xdotool"), args); }

/// A view whose rows are dragged from a real window.
class SourceView : public zvgui::FakeResultsView {
 public:
  using FakeResultsView::FakeResultsView;
  QWidget* ViewWidget() override { return &widget; }
  QWidget widget;
};

TEST(DragOutTest, AnotherApplicationReceivesTheDraggedFilesAfterTheDrop) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
  zvtest::TempTree tree;
  tree.text("first.txt", "one\n").text("second file.txt", "two\n");

  QProcess target;
  target.start(QStringLiteral(ZV_DROP_TARGET_EXE), {QStringLiteral("700"), QStringLiteral("100")});
  struct Stop {
    QProcess& p;
    ~Stop() {
      if (p.state() == QProcess::NotRunning) return;
      p.kill();
      p.waitForFinished(5000);
    }
  } stop{target};
  QByteArray said;
  QObject::connect(&target, &QProcess::readyReadStandardOutput, [&] { said += target.readAllStandardOutput(); });
  ZV_TRY_VERIFY(said.contains("ready\n"));

  zvgui::FakeResultsHost host;
  SourceView view(&host);
  for (const char* name : {"first.txt", "second file.txt"})
    view.rows.push_back(std::make_shared<DisplayItem>(rtest::ItemFor(tree.path(name)), 0, &view, false));
  view.selected = {0, 1};
  view.widget.setGeometry(100, 100, 200, 200);
  view.widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view.widget));

  // The button goes down on the view, as the list's row drag begins.
  xdo({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("200")});
  xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
  ZV_TRY_VERIFY(QGuiApplication::mouseButtons() & Qt::LeftButton);

  // Inside the drag: the pointer goes over the other window and, once that
  // window has accepted the drag, the button comes up there.
  bool released = false;
  auto release = [&] {
    if (released) return;
    released = true;
    xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
  };
  QTimer nudge;
  int step = 0;
  QObject::connect(&nudge, &QTimer::timeout, [&] {
    if (released) return;
    ++step;
    xdo({QStringLiteral("mousemove"), QString::number(800 + step % 20), QStringLiteral("250")});
    if (step > 100) release();  // never accepted: end the drag, the checks below fail
  });
  QTimer::singleShot(0, &view.widget, [&] {
    if (QDrag* drag = view.widget.findChild<QDrag*>())
      QObject::connect(drag, &QDrag::actionChanged, &view.widget, [&](Qt::DropAction a) {
        if (a != Qt::IgnoreAction) release();
      });
    nudge.start(50);
  });
  ItemActions::DragSelectedItems(view, QPoint(100, 100));
  nudge.stop();
  release();

  // The other application reads the data now; this process answers it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return target.state() == QProcess::NotRunning; }, 10000)) << said.constData();
  said += target.readAllStandardOutput();
  QList<QByteArray> lines = said.split('\n');
  lines.removeAll("over");
  lines.removeAll("");
  const QByteArray first = QUrl::fromLocalFile(QString::fromStdString(tree.path("first.txt"))).toEncoded();
  const QByteArray second = QUrl::fromLocalFile(QString::fromStdString(tree.path("second file.txt"))).toEncoded();
  EXPECT_EQ(lines.join('\n').toStdString(),
            QByteArrayList({"ready", first, second, "dropped"}).join('\n').toStdString());
}

}  // namespace
