#pragma once
// The application's own localised texts (keys "App.<name>", looked up like
// the catalogue's, English when a translation lacks them). CR separates
// paragraphs, as in the catalogue; DisplayText turns CRs into line breaks for
// a label.
#include <QString>
#include <string>
#include <vector>

#include "search/SaveableSearchInfo.h"

namespace App {

QString CrashMsg1(const QString& language = QString());
QString CrashMsg2(const QString& language = QString());
QString ContinueButton(const QString& language = QString());
QString ResetButton(const QString& language = QString());
QString ResetMsg1(const QString& language = QString());
QString ResetMsg2(const QString& language = QString());
/// The note shown when the localisation test mode is on.
QString LocalizationTestModeMsg();

/// Why the saved search at `path` was not opened: one short sentence naming
/// the file (its name; the folder is not repeated).
QString DocumentRefused(SaveableSearchInfo::LoadProblem problem, const std::string& path);
/// Says it in an alert of its own (no parent window).
void ShowDocumentRefused(SaveableSearchInfo::LoadProblem problem, const std::string& path);

/// A saved search that one request could not open, and why.
struct RefusedDocument {
  SaveableSearchInfo::LoadProblem problem = SaveableSearchInfo::LoadProblem::None;
  std::string path;
};
/// Why the documents of one request were not opened: DocumentRefused of
/// each, one per line, bounded as every list of names is
/// (UITools::ListedNames: ten, then "and N more").
QString DocumentsRefused(const std::vector<RefusedDocument>& refused);
/// Says it in one alert of its own (no parent window); none for an empty
/// list.
void ShowDocumentsRefused(const std::vector<RefusedDocument>& refused);

/// `text` with every CR (and CR LF) as one line feed.
QString DisplayText(QString text);

}  // namespace App
