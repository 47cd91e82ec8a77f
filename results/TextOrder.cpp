// The results' text order (see TextOrder.h).
//
// One collator is opened per locale, set as QCollator sets its own, and
// every maker works on a clone of it: ICU's collators are cheap to clone and
// not to be used by two threads at once. The dictionary part of a key is
// ICU's sort key of the lower-cased text in UTF-16 (it ends in its own 0
// byte and holds none before); ucol_strcoll on the same UTF-16 texts orders
// them as those keys do, so `Compare` and the keys agree. Without a
// collator the dictionary part is the lower-cased UTF-8 with the bytes 0 and
// 1 written as 1 1 and 1 2 (an order-keeping escape, so the part holds no 0
// byte), then a 0 byte.
//
// Most names are plain ASCII, and ICU takes some 300 ns to make a name's
// key: a sort of a million names by name took nearly twice the processor
// time with every key made by ICU.
// So the key of a text of "plain" characters is
// put together from a table made once per collator: in ICU's key each plain
// character stands for its own primary weight (the same bytes wherever it
// stands), and the levels after them depend only on how many there are. The
// table holds the printable ASCII characters for which the collator shows
// exactly that: each one's key alone, every pair's key, and no contraction
// of the locale (Czech "ch", Danish "aa", Hungarian "dzs"...) made of them
// alone. A text with any other character, or a longer one than the table
// knows, goes to ICU.
#include "results/TextOrder.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ascii.h"
#include "results/TextFold.h"

namespace TextOrder {

namespace {

// The keys of texts of plain characters (see above).
struct PlainTable {
  static constexpr size_t kLongest = 128;  // characters
  // For each ASCII byte (a capital letter as its small one): how many bytes
  // its primary weight takes in a key (0: not plain), and those bytes.
  uint8_t length[128] = {};
  char primary[128][3] = {};
  // rest[n]: what follows the primary weights of n plain characters, up to
  // the key's closing 0 byte; n <= kLongest.
  std::vector<std::string> rest;
};

}  // namespace

struct KeyMaker::State {
  UCollator* collator = nullptr;  // null: the lower-cased texts by code points
  std::shared_ptr<const PlainTable> plain;
  QString a, b;  // lower-cased texts in UTF-16
  ~State() {
    if (collator) ucol_close(collator);
  }
};

namespace {

// The collator the makers clone, opened at the first maker's start.
struct Shared {
  std::mutex lock;
  std::optional<QLocale> locale;  // set by a test; else the system's collation locale
  bool opened = false;
  UCollator* base = nullptr;  // null: no collator for the locale
  std::shared_ptr<const PlainTable> plain;
  std::atomic<uint64_t> generation{1};
};

Shared& shared() {
  static Shared* s = new Shared;  // never destroyed: a thread's maker may outlive static destruction
  return *s;
}

// ICU's collator for `locale`, set as QCollator sets it: canonically
// equivalent texts equal, the locale's own strength, digits one by one (no
// numeric order), punctuation not ignored. Null for the C locale and where
// ICU has none.
UCollator* openCollator(const QLocale& locale) {
  if (locale.language() == QLocale::C) return nullptr;
  const QByteArray name = locale.bcp47Name().toLatin1().replace('-', '_');
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(name.constData(), &status);
  if (U_FAILURE(status) || !c) return nullptr;
  ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  ucol_setAttribute(c, UCOL_STRENGTH, UCOL_DEFAULT_STRENGTH, &status);
  ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
  ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  if (U_FAILURE(status)) {
    ucol_close(c);
    return nullptr;
  }
  return c;
}

// Appends ICU's key of `text` (with its closing 0 byte) to `out`.
void appendCollatorKey(const UCollator* c, const UChar* text, int32_t length, std::string& out) {
  uint8_t small[1024];
  const int32_t n = ucol_getSortKey(c, text, length, small, int32_t(sizeof small));
  if (n <= 0) {
    out.push_back('\0');
  } else if (size_t(n) <= sizeof small) {
    out.append(reinterpret_cast<const char*>(small), size_t(n));
  } else {
    const size_t at = out.size();
    out.resize(at + size_t(n));
    const int32_t m = ucol_getSortKey(c, text, length, reinterpret_cast<uint8_t*>(out.data() + at), n);
    out.resize(at + size_t(std::clamp(m, 1, n)));
  }
}

std::string collatorKey(const UCollator* c, std::u16string_view text) {
  std::string key;
  appendCollatorKey(c, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), key);
  return key;
}

// The table of plain characters of collator `c` (see above); null when none
// is plain.
std::shared_ptr<const PlainTable> makePlainTable(const UCollator* c) {
  bool candidate[128] = {};
  for (int ch = 0x20; ch < 0x7F; ++ch) candidate[ch] = !(ch >= 'A' && ch <= 'Z');
  // A contraction made of candidates alone: its first character is not
  // plain (a text that holds it goes to ICU).
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  ucol_getContractionsAndExpansions(c, contractions, nullptr, true, &status);
  if (U_FAILURE(status)) {
    uset_close(contractions);
    return nullptr;
  }
  for (int32_t i = 0, n = uset_getItemCount(contractions); i < n; ++i) {
    UChar32 first = 0, last = 0;
    UChar text[64];
    UErrorCode itemStatus = U_ZERO_ERROR;
    const int32_t length = uset_getItem(contractions, i, &first, &last, text, 64, &itemStatus);
    if (length < 2 || U_FAILURE(itemStatus)) continue;
    if (std::all_of(text, text + std::min(length, 64), [&](UChar u) { return u < 128 && candidate[u]; }))
      candidate[text[0]] = false;
  }
  uset_close(contractions);

  auto table = std::make_shared<PlainTable>();
  // The reference character: a letter where one is a candidate (where capitals
  // sort first, letters and signs differ in the third level).
  char16_t ref = 0;
  for (int ch = 'a'; !ref && ch <= 'z'; ++ch)
    if (candidate[ch]) ref = char16_t(ch);
  for (int ch = 0x20; !ref && ch < 0x7F; ++ch)
    if (candidate[ch]) ref = char16_t(ch);
  if (!ref) return nullptr;
  // Each character alone: its primary weight, then the levels of one plain
  // character (as the reference character's).
  const std::string refKey = collatorKey(c, std::u16string(1, ref));
  const size_t refSplit = refKey.find('\x01');
  if (refSplit == std::string::npos || refSplit == 0 || refSplit > 3) return nullptr;
  const std::string refPrimary = refKey.substr(0, refSplit);
  for (int ch = 0x20; ch < 0x7F; ++ch) {
    if (!candidate[ch]) continue;
    const std::string k = collatorKey(c, std::u16string(1, char16_t(ch)));
    const size_t split = k.find('\x01');
    if (split == std::string::npos || split == 0 || split > 3 ||
        k.compare(split, std::string::npos, refKey, refSplit) != 0)
      continue;
    table->length[ch] = uint8_t(split);
    std::copy(k.begin(), k.begin() + std::ptrdiff_t(split), table->primary[ch]);
  }
  if (!table->length[ref]) return nullptr;
  // The levels after n plain characters, from n reference characters.
  for (size_t n = 0; n <= PlainTable::kLongest; ++n) {
    const std::string k = collatorKey(c, std::u16string(n, ref));
    std::string primaries;
    for (size_t i = 0; i < n; ++i) primaries += refPrimary;
    if (k.compare(0, primaries.size(), primaries) != 0) break;
    table->rest.push_back(k.substr(primaries.size()));
  }
  if (table->rest.size() < 3) return nullptr;
  // Every pair: the two weights side by side, then the levels of two.
  bool pairsDiffer[128] = {};
  for (int x = 0x20; x < 0x7F; ++x) {
    for (int y = 0x20; y < 0x7F; ++y) {
      if (!table->length[x] || !table->length[y]) continue;
      const std::string k = collatorKey(c, std::u16string{char16_t(x), char16_t(y)});
      const std::string put = std::string(table->primary[x], table->length[x]) +
                              std::string(table->primary[y], table->length[y]) + table->rest[2];
      if (k != put) pairsDiffer[x] = pairsDiffer[y] = true;
    }
  }
  for (int ch = 0x20; ch < 0x7F; ++ch)
    if (pairsDiffer[ch]) table->length[ch] = 0;
  // A capital letter is keyed as its small one (the texts are lower-cased).
  for (int ch = 'A'; ch <= 'Z'; ++ch) {
    table->length[ch] = table->length[ch - 'A' + 'a'];
    std::copy(table->primary[ch - 'A' + 'a'], table->primary[ch - 'A' + 'a'] + 3, table->primary[ch]);
  }
  return table;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The lower-cased text in UTF-16, as QString::toLower makes it (ASCII byte by
// byte), into `out`.
void lowered(std::string_view s, QString& out) {
  if (isAscii(s)) {
    out.resize(qsizetype(s.size()));
    QChar* d = out.data();
    for (size_t i = 0; i < s.size(); ++i)
      d[i] = QChar(char16_t(Platform::AsciiLower(static_cast<unsigned char>(s[i]))));
    return;
  }
  out = QString::fromUtf8(s.data(), qsizetype(s.size())).toLower();
}

const UChar* units(const QString& s) { return reinterpret_cast<const UChar*>(s.utf16()); }

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

}  // namespace

KeyMaker::KeyMaker() : mState(std::make_unique<State>()) {
  Shared& s = shared();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.opened) {
    s.base = openCollator(s.locale ? *s.locale : QLocale::system().collation());
    s.plain = s.base ? makePlainTable(s.base) : nullptr;
    s.opened = true;
  }
  if (!s.base) return;
  mState->plain = s.plain;
  UErrorCode status = U_ZERO_ERROR;
  mState->collator = ucol_clone(s.base, &status);
  // A maker that fell back to code points would sort apart from the others.
  if (U_FAILURE(status) || !mState->collator) throw std::bad_alloc();
}

KeyMaker::~KeyMaker() = default;

void KeyMaker::Append(std::string_view text, std::string& out) {
  if (const PlainTable* t = mState->plain.get(); t && text.size() < t->rest.size()) {
    char primaries[3 * PlainTable::kLongest];
    size_t at = 0;
    for (char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      const uint8_t length = b < 128 ? t->length[b] : 0;
      if (!length) {
        at = SIZE_MAX;
        break;
      }
      for (uint8_t i = 0; i < length; ++i) primaries[at + i] = t->primary[b][i];
      at += length;
    }
    if (at != SIZE_MAX) {
      out.append(primaries, at);
      out += t->rest[text.size()];
      out.append(text);
      return;
    }
  }
  AppendThroughCollator(text, out);
}

void KeyMaker::AppendThroughCollator(std::string_view text, std::string& out) {
  if (!mState->collator) {
    const size_t at = out.size();
    if (isAscii(text)) {
      out.append(text);
    } else {
      out += TextFold::Lower(text);
    }
    for (size_t i = at; i < out.size(); ++i) {
      const auto b = static_cast<unsigned char>(Platform::AsciiLower(out[i]));
      out[i] = char(b);
      if (b <= 1) {
        out[i] = char(b + 1);
        out.insert(i++, 1, '\x01');
      }
    }
    out.push_back('\0');
  } else {
    QString& l = mState->a;
    lowered(text, l);
    appendCollatorKey(mState->collator, units(l), int32_t(l.size()), out);
  }
  out.append(text);
}

int KeyMaker::Compare(std::string_view a, std::string_view b) {
  if (!mState->collator) {
    const int c = TextFold::Lower(a).compare(TextFold::Lower(b));
    return sign(c != 0 ? c : a.compare(b));
  }
  lowered(a, mState->a);
  lowered(b, mState->b);
  const UCollationResult r = ucol_strcoll(mState->collator, units(mState->a), int32_t(mState->a.size()),
                                          units(mState->b), int32_t(mState->b.size()));
  if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  return sign(a.compare(b));
}

namespace {
// This thread's own maker, made again once the locale changed.
KeyMaker& own() {
  thread_local std::unique_ptr<KeyMaker> maker;
  thread_local uint64_t generation = 0;
  const uint64_t now = shared().generation.load(std::memory_order_acquire);
  if (!maker || generation != now) {
    maker = std::make_unique<KeyMaker>();
    generation = now;
  }
  return *maker;
}
}  // namespace

std::string Key(std::string_view text) {
  std::string out;
  own().Append(text, out);
  return out;
}

int Compare(std::string_view a, std::string_view b) { return own().Compare(a, b); }

void SetLocaleForTesting(const QLocale& locale) {
  Shared& s = shared();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.base) ucol_close(s.base);
  s.base = nullptr;
  s.plain = nullptr;
  s.opened = false;
  s.locale = locale;
  s.generation.fetch_add(1, std::memory_order_release);
}

}  // namespace TextOrder
