#pragma once
// The order in which the results views sort texts (names, kinds, folders,
// paths, tags): both texts lower-cased and compared in the dictionary order
// of the user's collation locale; texts equal in it compare by their bytes,
// so the order is total.
//
// The collation locale is the one QCollator and QString::localeAwareCompare
// follow, QLocale::system().collation(): LC_ALL, else LC_COLLATE, else LANG
// (not the language of the menus). The dictionary order is that of ICU's
// collator for the locale, set as QCollator sets it (canonically equivalent
// texts equal, punctuation not ignored). In the C or POSIX locale, or where
// ICU has no collator, the lower-cased texts compare by code points (their
// UTF-8 bytes), as QCollator's C locale does.
//
// A sort key carries the whole order: the dictionary key of the lower-cased
// text (no 0 byte inside), a 0 byte, then the text unchanged. Two keys
// compare as bytes (the shorter first when one begins the other) exactly as
// `Compare` compares their texts, so a sort makes each key once and compares
// bytes; `Compare` serves a comparison made once.
#include <memory>
#include <string>
#include <string_view>

class QLocale;

namespace TextOrder {

/// Makes sort keys on the thread that owns it (a collator is not shared
/// between threads). It follows the locale in force when it was made.
class KeyMaker {
 public:
  KeyMaker();
  ~KeyMaker();
  KeyMaker(const KeyMaker&) = delete;
  KeyMaker& operator=(const KeyMaker&) = delete;

  /// Appends the sort key of `text` (UTF-8; bytes that are no UTF-8 are read
  /// as U+FFFD for the dictionary part) to `out`.
  void Append(std::string_view text, std::string& out);
  /// The same key, made by the collator alone (never from the table of
  /// plain characters). For tests.
  void AppendThroughCollator(std::string_view text, std::string& out);
  /// <0, 0 or >0 as `a` sorts before, with or after `b`: the order of their
  /// keys, without making them.
  int Compare(std::string_view a, std::string_view b);

  struct State;

 private:
  std::unique_ptr<State> mState;
};

/// The sort key of one text (this thread's own maker). Any thread.
std::string Key(std::string_view text);

/// The order of `a` and `b` as their keys order them (this thread's own
/// maker). Any thread.
int Compare(std::string_view a, std::string_view b);

/// Makers made from now on (and this thread's own, at its next use) follow
/// `locale` instead of the system's collation locale. For tests.
void SetLocaleForTesting(const QLocale& locale);

}  // namespace TextOrder
