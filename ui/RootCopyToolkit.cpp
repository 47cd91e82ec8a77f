/*
 * Narrows Qt's process-wide icon and settings paths when the program runs as root. The icon
 * folders are replaced first, then the theme names are checked, and last the user settings are
 * pointed elsewhere.
 */
#include "ui/RootCopyToolkit.h"

#include <QIcon>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "fs/pictures/Icons.h"

namespace UI {
namespace {

QStringList toList(const std::vector<std::string>& folders) {
  QStringList out;
  for (const std::string& f : folders) out << QString::fromStdString(f);
  return out;
}

bool isThemeName(const QString& name) { return Icons::IsThemeName(name.toStdString()); }

}  // namespace

void ConfineToolkitInRootCopy() {
  static bool done = false;
  // The flag is set only past this test, so later calls as root return at once.
  if (done || !App::RunsAsRoot()) return;
  done = true;
  QStringList themes = toList(Icons::SystemIconFolders());
  // Setting the search paths replaces Qt's whole list, so the resource folder must be added back
  // by hand.
  themes << QStringLiteral(":/icons");
  QIcon::setThemeSearchPaths(themes);
  QIcon::setFallbackSearchPaths(toList(Icons::SystemPixmapFolders()));
  if (!isThemeName(QIcon::themeName())) QIcon::setThemeName(QStringLiteral("hicolor"));
  if (!isThemeName(QIcon::fallbackThemeName())) QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
  const QString nowhere = QString::fromLatin1(kRootCopyQtSettingsFolder);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

}  // namespace UI
