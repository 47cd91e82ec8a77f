// The Save dialog and the folder chooser on a screen of 540 x 720 at 9 and
// 17 pt: within the screen, and "Look in" with room for the folder's name
// beside its label (Qt's dialog left it "…" at 17 pt).
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "search/SaveableSearchInfo.h"
#include "ui/AsyncDialog.h"
#include "ui/FolderChooser.h"
#include "ui/PlainText.h"
#include "ui/SaveSearchDialogs.h"
#include "zvgui/AtFontSizes.h"
#include "zvgui/Wait.h"
#include "zvtest/TempTree.h"

namespace {

// The variable is set during static initialization because Qt reads QT_QPA_PLATFORM once, when the
// application is constructed; setting it inside a test would come too late. The last argument, 1,
// replaces a value already in the environment.
const bool kScreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-540x720.json", 1);
  return true;
}();

struct ComboPeek : QComboBox {
  // QComboBox::initStyleOption is protected. Naming it through the derived struct gives a pointer
  // to member that works on a plain QComboBox, so no ComboPeek object is needed.
  static QStyleOptionComboBox Option(const QComboBox* combo) {
    QStyleOptionComboBox option;
    (combo->*(&ComboPeek::initStyleOption))(&option);
    return option;
  }
};

TEST(FileDialogsNarrowScreen, LookInShowsTheFoldersName) {
  ASSERT_TRUE(kScreen);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(screen.width(), 540) << "the test's screen was not set up";
  zvtest::TempTree tree;
  tree.dir("Documents");
  const QString folder = QString::fromStdString(tree.path("Documents"));
  QWidget window;
  window.setGeometry(0, 100, 540, 240);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  zvgui::AtFontSizes({9, 17}, [&](int) {
    for (const bool chooser : {false, true}) {
      SCOPED_TRACE(chooser ? "folder chooser" : "save");
      QFileDialog* made = nullptr;
      if (chooser) {
        made = UI::MakeFolderChooser(&window);
        UI::SetFolderChooserPlace(made, folder);
      } else {
        SaveableSearchInfo::SavePlan plan;
        plan.initialFolder = tree.path("Documents");
        made = UI::MakeSaveSearchDialog(&window, plan);
      }
      // The guarded pointer turns null when the dialog is deleted, which the wait after reject()
      // relies on before the next round begins.
      QPointer<QFileDialog> dialog(made);
      UI::Show(dialog, &window, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      EXPECT_TRUE(screen.contains(dialog->frameGeometry())) << "past the screen's edge";
      auto* lookIn = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
      auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
      ASSERT_TRUE(lookIn && label);
      ZV_TRY_EQ(lookIn->currentText(), folder);
      const QStyleOptionComboBox option = ComboPeek::Option(lookIn);
      const QRect field =
          lookIn->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, lookIn);
      // The combo box draws its icon in the same field as the text, so the icon's width and a gap
      // of 4 px come off: a field of 200 px with a 16 px icon leaves 180.
      const int room = field.width() - option.iconSize.width() - 4;
      // The path may lose its front, but the folder's name must survive: "…/Documents" passes, a
      // lone "…" does not.
      EXPECT_TRUE(UITools::ElidedLine(folder, lookIn->fontMetrics(), room).endsWith("/Documents"))
          << "room for " << room << " px: " << UITools::ElidedLine(folder, lookIn->fontMetrics(), room).toStdString();
      EXPECT_GE(label->width(), label->sizeHint().width()) << "\"Look in\" cut";
      dialog->reject();
      ZV_TRY_VERIFY(dialog.isNull());
    }
  });
}

}  // namespace
