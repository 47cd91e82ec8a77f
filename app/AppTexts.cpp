/*
 * Makes the application's own messages: the start-up and reset questions, looked up by key and
 * language, and the alerts about saved searches that were not opened. A single refusal is wrapped
 * in a list of one and takes the same path as many: DocumentsRefused builds the text and
 * ShowDocumentsRefused shows it in one box. Nothing is kept between calls.
 */
#include "app/AppTexts.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include "core/Tr.h"
#include "platform/PathParts.h"
#include "ui/AsyncDialog.h"
#include "ui/MessageDialogs.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"
#include "zv/Version.h"

namespace App {

QString CrashMsg1(const QString& language) { return Tr::Lookup("App.CrashMsg1", "Did Zelvane crash?", language); }

QString CrashMsg2(const QString& language) {
  return Tr::Lookup("App.CrashMsg2",
                    "It appears that Zelvane crashed or was quit abnormally last time it was run.\r\r"
                    "It's not clear what might have caused this. You are welcome to send me, the author, a crash "
                    "report if you know how to do that.\r\r"
                    "For now, you have two choices:\r\r"
                    "\u2022 Reset all Preferences - this will undo all customizations you have done to this "
                    "application. It will also disable automatic update checks. Choose this option if this app "
                    "keeps crashing.\r"
                    "\u2022 Continue normally.",
                    language);
}

QString ContinueButton(const QString& language) { return Tr::Lookup("App.ContinueButton", "Start Normally", language); }

QString ResetButton(const QString& language) { return Tr::Lookup("App.ResetButton", "Reset Preferences", language); }

QString ResetMsg1(const QString& language) { return Tr::Lookup("App.ResetMsg1", "Reset all Preferences?", language); }

QString ResetMsg2(const QString& language) {
  return Tr::Lookup("App.ResetMsg2",
                    "You held down the Option and Shift keys when Zelvane was launched.\r\r"
                    "This gives you the option to clear all custom settings to this application, including "
                    "window positions, fonts and search defaults.",
                    language);
}

// Not looked up like the texts above: it is English in every language.
QString LocalizationTestModeMsg() {
  return QStringLiteral(
      "You have enabled the \"LocalizationTestMode\" preference. This will now open additional windows that you "
      "otherwise rarely see, enabling you to check their translation...");
}

QString DocumentRefused(SaveableSearchInfo::LoadProblem problem, const std::string& path) {
  using Problem = SaveableSearchInfo::LoadProblem;
  const QString name = UITools::PrintedName(Platform::NameOf(path));
  switch (problem) {
    case Problem::Missing: return QStringLiteral("The document \u201c%1\u201d does not exist.").arg(name);
    case Problem::NotAFile: return QStringLiteral("\u201c%1\u201d is not a file.").arg(name);
    // The limit is divided as an integer, so it is rounded down to whole MB: 5,500,000 bytes would
    // read as 5 MB.
    case Problem::TooLarge:
      // Both at once: a "%1" in the name stays the name's.
      return QStringLiteral("\u201c%1\u201d is too large for a saved search (more than %2 MB).")
          .arg(name, QString::number(SaveableSearchInfo::kMaxFileSize / (1024 * 1024)));
    case Problem::Unreadable: return QStringLiteral("\u201c%1\u201d could not be read.").arg(name);
    // None shares this sentence, so a RefusedDocument left at its default problem still yields a
    // text. Without a default label a compiler can warn about an enumerator that has no case; such
    // a value would also end at the sentence below.
    case Problem::NotASavedSearch:
    case Problem::None: break;
  }
  return QStringLiteral("\u201c%1\u201d is not a saved search.").arg(name);
}

void ShowDocumentRefused(SaveableSearchInfo::LoadProblem problem, const std::string& path) {
  ShowDocumentsRefused({RefusedDocument{problem, path}});
}

QString DocumentsRefused(const std::vector<RefusedDocument>& refused) {
  // Only the sentences shown are made: a request may name thousands.
  QStringList shown;
  // Stops at the end of the list or at the limit, whichever comes first. With 3000 refusals and a
  // limit of ten, ten sentences are made, and the full count passed below lets the text end with
  // the other 2990.
  for (size_t i = 0; i < refused.size() && shown.size() < UITools::kListedNames; ++i)
    shown << DocumentRefused(refused[i].problem, refused[i].path);
  return UITools::ListedNames(shown, QStringLiteral("\n"), UITools::kListedNames, qsizetype(refused.size()));
}

void ShowDocumentsRefused(const std::vector<RefusedDocument>& refused) {
  if (refused.empty()) return;
  QMessageBox* box =
      UITools::MakeAlert(nullptr, QMessageBox::Warning, QStringLiteral(ZV_APP_NAME),
                         {{QMessageBox::Ok, {}, UITools::AlertButton::Default | UITools::AlertButton::Escape}},
                         DocumentsRefused(refused), QString());
  box->setObjectName(QStringLiteral("documentRefused"));
  // The box may be destroyed while UI::Show runs; this pointer then reads null and the lines that
  // raise the box are skipped.
  QPointer<QMessageBox> shown(box);
  UI::Show(box, nullptr, [](int) {});
  // In front of the windows the same request opened, with the keys: its
  // Return and Escape answer it, not the window behind.
  if (shown && shown->isVisible()) {
    shown->raise();
    shown->activateWindow();
  }
}

QString DisplayText(QString text) {
  // The pairs must go first. If lone CRs were replaced first, "a\r\nb" would become "a\n\nb" and
  // gain an empty line; in this order it becomes "a\nb", while "\r\r" still gives two line feeds.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace App
