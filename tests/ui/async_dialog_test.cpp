// Dialogs are asynchronous: the completion runs later, only while its
// context lives, and a test responder answers without showing anything.
#include <QCoreApplication>
#include <QDialog>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "zvgui/Wait.h"
#include <memory>

#include "ui/AsyncDialog.h"

namespace {

// The responder is shared by the whole test program, so its lifetime is tied to a scope: the
// destructor puts an empty one back even when an assertion leaves the test early. A responder left
// behind would answer the dialogs of the next test.
struct ResponderScope {
  explicit ResponderScope(UI::DialogResponder r) { UI::SetDialogResponderForTesting(std::move(r)); }
  ~ResponderScope() { UI::SetDialogResponderForTesting({}); }
};

TEST(AsyncDialog, TheResponderAnswersOnALaterTurnOfTheEventLoop) {
  ResponderScope scope([](QDialog*) { return std::optional<int>(QDialog::Accepted); });
  QWidget window;
  int answer = -1;
  // The completion writes to a local by reference, so the test has to see the answer before it
  // returns.
  UI::Show(new QDialog(&window), &window, [&](int r) { answer = r; });
  EXPECT_EQ(answer, -1) << "Show must return before the answer";
  EXPECT_EQ(UI::OpenDialogCount(), 1);
  ZV_TRY_EQ(answer, int(QDialog::Accepted));
  EXPECT_EQ(UI::OpenDialogCount(), 0);
}

TEST(AsyncDialog, ACompletionWhoseWindowIsGoneIsDropped) {
  ResponderScope scope([](QDialog*) { return std::optional<int>(QDialog::Accepted); });
  auto window = std::make_unique<QWidget>();
  bool called = false;
  // This dialog has no parent and outlives the window. What drops the completion is the second
  // argument, the context, and not the deletion of the dialog.
  UI::Show(new QDialog, window.get(), [&](int) { called = true; });
  window.reset();
  // The count reaching zero shows that the queued answer has been dealt with. Checking `called`
  // before that would prove nothing.
  ZV_TRY_EQ(UI::OpenDialogCount(), 0);
  EXPECT_FALSE(called);
}

TEST(AsyncDialog, WithoutAResponderTheDialogOpensWindowModalAndReportsItsResult) {
  QWidget window;
  window.show();
  auto* dialog = new QDialog(&window);
  int answer = -1;
  UI::Show(dialog, &window, [&](int r) { answer = r; });
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  // The result arrives inside reject(), so it is checked without a wait, while the count may drop
  // on a later turn.
  dialog->reject();
  EXPECT_EQ(answer, int(QDialog::Rejected));
  ZV_TRY_EQ(UI::OpenDialogCount(), 0);
}

TEST(AsyncDialog, ADialogGoneWithItsWindowIsNoLongerCountedAsOpen) {
  auto window = std::make_unique<QWidget>();
  window->show();
  bool called = false;
  // Here the window is both parent and context, so deleting it deletes the dialog. The count must
  // follow at once, with no turn of the event loop.
  UI::Show(new QDialog(window.get()), window.get(), [&](int) { called = true; });
  EXPECT_EQ(UI::OpenDialogCount(), 1);
  window.reset();  // takes the unanswered dialog with it
  EXPECT_EQ(UI::OpenDialogCount(), 0);
  EXPECT_FALSE(called);
}

}  // namespace
