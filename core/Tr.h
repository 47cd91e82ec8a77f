#pragma once
// Tr: the text catalogue. One function per entry, Tr::<name>(language),
// returning the entry's text in the language the application runs in (an
// empty `language`), or in the given one; the English text where the
// translation lacks the entry. The entries and their English texts are in
// core/TrEntries.inc; an entry's key is "Tr." + its name.
//
// Translations are JSON files shipped apart from the code, one per language,
// "<code>.json", each a flat object of key -> text, e.g.
//   { "App.LangCode": "de", "Tr.Clear": "Löschen", "Tr.Quit_2": "&Beenden" }
// They are looked for in TranslationFolders() (first hit wins). The language
// the application runs in is the first of QLocale::system().uiLanguages()
// (full code such as "pt-BR", then its language part "pt") that has a file;
// English when none has. A translated text that would break its callers (see
// Lookup) counts as missing. Other modules' localised texts ("App.LangCode",
// "Exceptions.textFileInfo", "SearchCriteria.SubjectNames", ...) go through
// Tr::Lookup with their own keys and English texts.
//
// Thread safety: all functions may be called from any thread. A translation
// file is read once, on first use, and kept (the files do not change while
// the application runs).
#include <QString>
#include <QStringList>
#include <string_view>
#include <vector>

namespace Tr {

#define ZV_TR(name, text) QString name(const QString& language = QString());
#define ZV_TR_KEYED(name, key, text) QString name(const QString& language = QString());
#include "core/TrEntries.inc"
#undef ZV_TR
#undef ZV_TR_KEYED

/// The text filed under `key` in the translation of `language` (empty: the
/// running language), or `english` unchanged when there is none, or when the
/// translated text lacks the shape of `english`: other placeholders ("^0",
/// "$1"), or, for a text its callers split into items they pick by position
/// (the pop-up lists, "Find/Find All/Stop", the criteria catalogue's comma
/// lists, ...), another number of items or a blank one.
QString Lookup(std::string_view key, std::string_view english, const QString& language = QString());

/// The running language's code ("en" without a translation).
QString RunningLanguage();

/// Folders searched for "<code>.json", in order: $ZV_TRANSLATIONS_DIR when
/// set, <executable dir>/../share/zelvane/translations, each
/// <GenericDataLocation>/zelvane/translations.
QStringList TranslationFolders();

/// One catalogue entry as the table lists it (for tests and tools).
struct Entry {
  const char* key;      ///< "Tr.Clear"
  const char* english;  ///< UTF-8
};
const std::vector<Entry>& Entries();

/// Test seam: use only `folder` for translations and `language` as the
/// running language (empty: choose from the system again). Drops every
/// loaded translation.
void SetTranslationsForTesting(const QString& folder, const QString& language);

}  // namespace Tr
