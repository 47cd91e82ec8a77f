#pragma once
// The application's own localised texts (keys "App.<name>", looked up like
// the catalogue's, English when a translation lacks them). CR separates
// paragraphs, as in the catalogue; DisplayText turns CRs into line breaks for
// a label.
#include <QString>

namespace App {

QString CrashMsg1(const QString& language = QString());
QString CrashMsg2(const QString& language = QString());
QString ContinueButton(const QString& language = QString());
QString ResetButton(const QString& language = QString());
QString ResetMsg1(const QString& language = QString());
QString ResetMsg2(const QString& language = QString());
/// The note shown when the localisation test mode is on.
QString LocalizationTestModeMsg();

/// `text` with every CR (and CR LF) as one line feed.
QString DisplayText(QString text);

}  // namespace App
