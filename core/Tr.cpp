// The text catalogue: entries from TrEntries.inc, translations from JSON
// files (see Tr.h). A translation file is parsed once per language and kept
// in a map guarded by one mutex; lookups copy the QString out (implicitly
// shared, so that is cheap).
#include "core/Tr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStandardPaths>
#include <cstdint>
#include <map>
#include <mutex>

namespace Tr {
namespace {

struct Catalogue {
  std::mutex mutex;
  bool testMode = false;
  QString testFolder;
  QString testLanguage;
  bool runningChosen = false;
  QString running;  // "en" when no translation
  // language code -> key -> text; an empty map when the file is missing.
  std::map<QString, std::map<QString, QString>> loaded;
};

Catalogue& cat() {
  static Catalogue* c = new Catalogue;  // never destroyed: exit-time code may log
  return *c;
}

QStringList foldersLocked(const Catalogue& c) {
  if (c.testMode) return {c.testFolder};
  QStringList out;
  const QByteArray env = qgetenv("ZV_TRANSLATIONS_DIR");
  if (!env.isEmpty()) out << QString::fromLocal8Bit(env);
  if (QCoreApplication::instance())
    out << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zelvane/translations");
  for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    out << d + QStringLiteral("/zelvane/translations");
  return out;
}

// Parses "<code>.json" from the first folder that has it. Must hold the mutex.
const std::map<QString, QString>& translationLocked(Catalogue& c, const QString& code) {
  auto it = c.loaded.find(code);
  if (it != c.loaded.end()) return it->second;
  std::map<QString, QString> table;
  for (const QString& folder : foldersLocked(c)) {
    QFile f(folder + QLatin1Char('/') + code + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) continue;  // a damaged file counts as missing
    const QJsonObject o = doc.object();
    for (auto m = o.begin(); m != o.end(); ++m)
      if (m.value().isString()) table.emplace(m.key(), m.value().toString());
    // Without its own code the file still translates, but LangCode must name it.
    table.emplace(QStringLiteral("App.LangCode"), code);
    break;
  }
  return c.loaded.emplace(code, std::move(table)).first->second;
}

bool hasTranslationLocked(Catalogue& c, const QString& code) { return !translationLocked(c, code).empty(); }

const QString& runningLocked(Catalogue& c) {
  if (c.runningChosen) return c.running;
  c.running = QStringLiteral("en");
  if (c.testMode && !c.testLanguage.isEmpty()) {
    c.running = c.testLanguage;
  } else {
    for (QString lang : QLocale::system().uiLanguages()) {
      lang.replace(QLatin1Char('_'), QLatin1Char('-'));
      if (lang.startsWith(QLatin1String("en"))) break;  // English is built in
      if (hasTranslationLocked(c, lang)) {
        c.running = lang;
        break;
      }
      const QString base = lang.section(QLatin1Char('-'), 0, 0);
      if (hasTranslationLocked(c, base)) {
        c.running = base;
        break;
      }
    }
  }
  c.runningChosen = true;
  return c.running;
}

// ---- the shape a translation must keep
//
// Callers take a text apart by marks inside it: they fill its placeholders
// ("^0", "$1") and pick the items of a list by position (a pop-up's rows, a
// button's captions, the verbs a saved search names by number). A translation
// made for another version, or by hand, may miss an item or a placeholder; its
// callers would then index past a list, show a wrong row or drop a value. So a
// translated text is taken only where it has the shape of its English text:
// as many items, none of them blank where the English one is not, and each
// item the same placeholders. Anything else falls back to the English text, as
// a missing key does.

enum class Split { None, Lines, Slash, Bar, Comma };

// The texts whose callers split them, and at what.
struct ListEntry {
  std::string_view key;
  Split split;
};
constexpr ListEntry kLists[] = {
    {"Tr.on_all_disks_on_local_di", Split::Lines},
    {"Tr.minutes_hours_days_weeks", Split::Lines},
    {"Tr.Find_Find_All_Stop", Split::Slash},
    {"Tr.Results_Shown_FilteredOut", Split::Slash},
    {"Tr.Show_Tooltips_Hide_Toolt", Split::Bar},
    {"SearchCriteria.SubjectNames", Split::Comma},
    {"SearchCriteria.VerbTextualNames", Split::Comma},
    {"SearchCriteria.VerbNumericNames", Split::Comma},
    {"SearchCriteria.VerbBoolNames", Split::Comma},
    {"SearchCriteria.VerbDateNames", Split::Comma},
    {"SearchCriteria.VerbEqualsNames", Split::Comma},
    {"SearchCriteria.VerbIncludeNames", Split::Comma},
    {"SearchCriteria.VerbFileContentNames", Split::Comma},
};

Split splitOf(std::string_view key) {
  for (const ListEntry& e : kLists)
    if (e.key == key) return e.split;
  return Split::None;
}

// Split as the callers split: pop-up lists at any line end, as a translator
// may write "\n" for "\r".
QStringList itemsOf(const QString& text, Split split) {
  switch (split) {
    case Split::None: return {text};
    case Split::Lines: {
      QString lines = text;
      lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
      return lines.split(QLatin1Char('\n'));
    }
    case Split::Slash: return text.split(QLatin1Char('/'));
    case Split::Bar: return text.split(QLatin1Char('|'));
    case Split::Comma: return text.split(QLatin1Char(','));
  }
  return {text};
}

// The placeholders "^0".."^9" and "$0".."$9" a text holds, as a bit set.
uint32_t placeholdersOf(const QString& text) {
  uint32_t set = 0;
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    const QChar mark = text[i], digit = text[i + 1];
    if ((mark == QLatin1Char('^') || mark == QLatin1Char('$')) && digit >= QLatin1Char('0') &&
        digit <= QLatin1Char('9'))
      set |= 1u << ((mark == QLatin1Char('$') ? 10 : 0) + digit.unicode() - '0');
  }
  return set;
}

bool keepsShape(std::string_view key, const QString& translated, const QString& english) {
  const Split split = splitOf(key);
  const QStringList ours = itemsOf(translated, split), theirs = itemsOf(english, split);
  if (ours.size() != theirs.size()) return false;
  for (qsizetype i = 0; i < ours.size(); ++i) {
    if (ours[i].trimmed().isEmpty() && !theirs[i].trimmed().isEmpty()) return false;
    if (placeholdersOf(ours[i]) != placeholdersOf(theirs[i])) return false;
  }
  return true;
}

}  // namespace

QString Lookup(std::string_view key, std::string_view english, const QString& language) {
  QString english16 = QString::fromUtf8(english.data(), qsizetype(english.size()));
  QString translated;
  {
    Catalogue& c = cat();
    std::lock_guard lock(c.mutex);
    const QString code = language.isEmpty() ? runningLocked(c) : language;
    if (code == QLatin1String("en")) return english16;
    const auto& table = translationLocked(c, code);
    auto it = table.find(QString::fromUtf8(key.data(), qsizetype(key.size())));
    if (it == table.end()) return english16;
    translated = it->second;
  }
  return keepsShape(key, translated, english16) ? translated : english16;
}

QString RunningLanguage() {
  Catalogue& c = cat();
  std::lock_guard lock(c.mutex);
  return runningLocked(c);
}

QStringList TranslationFolders() {
  Catalogue& c = cat();
  std::lock_guard lock(c.mutex);
  return foldersLocked(c);
}

void SetTranslationsForTesting(const QString& folder, const QString& language) {
  Catalogue& c = cat();
  std::lock_guard lock(c.mutex);
  c.testMode = !folder.isEmpty() || !language.isEmpty();
  c.testFolder = folder;
  c.testLanguage = language;
  c.runningChosen = false;
  c.loaded.clear();
}

#define ZV_TR(name, text) \
  QString name(const QString& language) { return Lookup("Tr." #name, text, language); }
#define ZV_TR_KEYED(name, key, text) \
  QString name(const QString& language) { return Lookup(key, text, language); }
#include "core/TrEntries.inc"
#undef ZV_TR
#undef ZV_TR_KEYED

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
#define ZV_TR(name, text) {"Tr." #name, text},
#define ZV_TR_KEYED(name, key, text) {key, text},
#include "core/TrEntries.inc"
#undef ZV_TR
#undef ZV_TR_KEYED
  };
  return entries;
}

}  // namespace Tr
