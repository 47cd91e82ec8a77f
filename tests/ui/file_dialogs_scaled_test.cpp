// The file dialogs on a screen of 288 x 384 at the designed 9 pt: a 540 x
// 720 screen as a desktop set to 17 pt by its dots per inch shows them,
// which scales the style's measures with the font. Every label whole, the
// Save dialog's "Save this Search" (cut there to "Save this Sear") among
// them.
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "search/SaveableSearchInfo.h"
#include "ui/AsyncDialog.h"
#include "ui/FileButton.h"
#include "ui/FolderChooser.h"
#include "ui/SaveSearchDialogs.h"
#include "zvgui/AtFontSizes.h"
#include "zvgui/Wait.h"
#include "zvtest/TempTree.h"

namespace {

const bool kScreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-288x384.json", 1);
  return true;
}();

// Whether `label` shows all of its text within its room: on one line, or
// wrapped between its words where it wraps.
bool whole(const QLabel* label) {
  const QRect room = label->contentsRect();
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | (label->wordWrap() ? Qt::TextWordWrap : 0);
  const QRect needed = label->fontMetrics().boundingRect(room.x(), room.y(), room.width(), 10000, flags, label->text());
  return needed.width() <= room.width() && needed.height() <= room.height();
}

TEST(FileDialogsScaledScreen, EveryLabelIsWhole) {
  ASSERT_TRUE(kScreen);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_LT(screen.width(), 300) << "the test's screen was not set up";
  zvtest::TempTree tree;
  tree.dir("Documents");
  QWidget window;
  window.setGeometry(0, 50, 288, 200);
  auto* button = new FileButton(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const struct {
    const char* name;
    std::function<QFileDialog*()> make;
  } dialogs[] = {
      {"save",
       [&] {
         SaveableSearchInfo::SavePlan plan;
         plan.initialFolder = tree.path("Documents");
         plan.suggestedName = "Name contains big";
         return UI::MakeSaveSearchDialog(&window, plan);
       }},
      {"folder chooser", [&] { return UI::MakeFolderChooser(&window); }},
      {"application chooser", [&] { return button->MakeDialog(); }},
  };
  zvgui::AtFontSizes({9}, [&](int) {
    for (const auto& kind : dialogs) {
      SCOPED_TRACE(kind.name);
      QPointer<QFileDialog> dialog(kind.make());
      UI::Show(dialog, &window, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      zvgui::RunPendingEvents();
      for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(dialog) || label->text().isEmpty()) continue;
        EXPECT_TRUE(whole(label)) << "\"" << label->text().toStdString() << "\" cut in " << label->width() << " x "
                                  << label->height() << " px";
      }
      dialog->reject();
      ZV_TRY_VERIFY(dialog.isNull());
    }
  });
}

}  // namespace
