#include "app/AppTexts.h"

#include "core/Tr.h"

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

QString LocalizationTestModeMsg() {
  return QStringLiteral(
      "You have enabled the \"LocalizationTestMode\" preference. This will now open additional windows that you "
      "otherwise rarely see, enabling you to check their translation...");
}

QString DisplayText(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace App
