// The criterion record, its CriterionLine and the reading of numbers with
// units. The line format is stored in saved searches: subject and verb in
// decimal, the object text, separated by single TABs, nothing escaped.
#include "search/SearchSpec.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <limits>

#include "search/ContentPatterns.h"
#include "search/NameMatcher.h"
#include "search/SpecText.h"
#include "platform/Ascii.h"

using namespace SearchCriteria;

namespace {

// The result points into the caller's text and lives no longer than it. The casts matter because
// isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string_view trimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

using Platform::EqualsAsciiCaseBlind;

// The leading integer of a line field: optional blanks, an optional sign,
// decimal digits (a fraction after them is cut off). 0 when there are no
// digits; `ok` false when the number does not fit 32 bits.
int64_t leadingNumber(std::string_view s, bool& ok) {
  ok = true;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    neg = s[i] == '-';
    ++i;
  }
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    // Checked after each digit, so v stays small enough that the next multiplication cannot
    // overflow. The sign is applied later, which makes -2147483647 the lowest number accepted.
    if (v > int64_t(std::numeric_limits<int32_t>::max())) {
      ok = false;
      return 0;
    }
    ++i;
  }
  return neg ? -v : v;
}

}  // namespace

// ---------------------------------------------------------------- dates

std::string SqlDateTime(SearchSpec::Date d) {
  std::time_t t = std::chrono::system_clock::to_time_t(d);
  std::tm tm{};
  // The reentrant form fills a local tm; localtime would hand out a buffer shared between threads.
  localtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool ParseSqlDateTime(std::string_view text, SearchSpec::Date& out) {
  text = trimView(text);
  int v[6] = {0, 0, 0, 0, 0, 0};
  size_t i = 0;
  // Both helpers advance the shared cursor i. num reads at most maxDigits digits and fails below
  // minDigits, so "2023-2-5" reads as well as "2023-02-05", while a year needs exactly four
  // digits.
  auto num = [&](int& dst, size_t minDigits, size_t maxDigits) {
    size_t start = i;
    int x = 0;
    while (i < text.size() && i - start < maxDigits && text[i] >= '0' && text[i] <= '9') x = x * 10 + (text[i++] - '0');
    dst = x;
    return i - start >= minDigits;
  };
  auto sep = [&](char c) {
    if (i < text.size() && text[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  if (!num(v[0], 4, 4) || !sep('-') || !num(v[1], 1, 2) || !sep('-') || !num(v[2], 1, 2)) return false;
  if (i < text.size()) {
    if (!(sep(' ') || sep('T'))) return false;
    if (!num(v[3], 1, 2) || !sep(':') || !num(v[4], 1, 2)) return false;
    // Seconds may be left out, but whatever follows the minutes must be a complete seconds field
    // that ends the text.
    if (i < text.size()) {
      if (!sep(':') || !num(v[5], 1, 2)) return false;
    }
    if (i != text.size()) return false;
  }
  // The day must exist in its month, and the year must lie where a Date can
  // hold it (1678..2261): a date out there must not wrap into another one.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (v[0] < 1678 || v[0] > 2261 || v[1] < 1 || v[1] > 12 || v[3] > 23 || v[4] > 59 || v[5] > 60) return false;
  const bool leap = (v[0] % 4 == 0 && v[0] % 100 != 0) || v[0] % 400 == 0;
  // The extra day applies to February of a leap year: 2024-02-29 passes with 28 + 1, while
  // 1900-02-29 fails because 1900 divides by 100 but not by 400.
  if (v[2] < 1 || v[2] > kDays[v[1] - 1] + (v[1] == 2 && leap ? 1 : 0)) return false;
  std::tm tm{};
  tm.tm_year = v[0] - 1900;
  tm.tm_mon = v[1] - 1;
  tm.tm_mday = v[2];
  tm.tm_hour = v[3];
  tm.tm_min = v[4];
  tm.tm_sec = v[5];
  // Lets mktime work out whether summer time applied on that date; a fixed 0 would shift summer
  // dates by the length of the offset.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1) && !(v[0] == 1969 && v[1] == 12 && v[2] == 31)) return false;
  // Local time can push the first and last days of the range over its ends.
  constexpr std::time_t kFirst = -9223372036LL, kLast = 9223372036LL;
  // The bounds are the whole seconds that fit a signed 64-bit count of nanoseconds. out is written
  // after this last test, so a failed read leaves the caller's value alone.
  if (t <= kFirst || t >= kLast) return false;
  out = std::chrono::system_clock::from_time_t(t);
  return true;
}

bool ParseRelativeDate(std::string_view text, int& unit, double& amount) {
  // "-" unit "#" amount; the unit may carry a fraction (cut off).
  text = trimView(text);
  // Without a "#" the whole text is the unit and the amount stays 0. "-3.5#10" gives unit 3 and
  // amount 10.
  const size_t hash = text.find('#');
  std::string_view unitText = trimView(text.substr(0, hash));
  std::string_view amountText = hash == std::string_view::npos ? std::string_view() : trimView(text.substr(hash + 1));
  if (unitText.empty() || unitText[0] != '-') return false;
  size_t i = 1;
  int u = 0;
  while (i < unitText.size() && unitText[i] >= '0' && unitText[i] <= '9' && u <= 6) u = u * 10 + (unitText[i++] - '0');
  // i is still 1 when no digit followed the "-". The loop above stops once u passes 6, so a long
  // run of digits ends here as out of range instead of overflowing.
  if (i == 1 || u > 6) return false;
  if (i < unitText.size()) {
    if (unitText[i] != '.') return false;
    for (++i; i < unitText.size(); ++i)
      if (unitText[i] < '0' || unitText[i] > '9') return false;
  }
  double a = 0;
  if (!amountText.empty()) {
    // Plain decimal only: no "inf", "nan" or hexadecimal.
    for (char c : amountText)
      if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    // strtod needs a terminated string, which a view does not promise.
    const std::string owned(amountText);
    char* end = nullptr;
    a = std::strtod(owned.c_str(), &end);
    // The character filter alone lets "1-2" through; strtod stops after the 1 there, so the end
    // test rejects it. "1e999" becomes infinite and fails the second test.
    if (end != owned.c_str() + owned.size() || !std::isfinite(a)) return false;
  }
  unit = u;
  amount = a;
  return true;
}

// ---------------------------------------------------------------- record

// CR, LF and TAB would split the line-based file: they become spaces.
std::string SearchSpec::WithoutLineBreakers(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return text;
}

SearchSpec::SearchSpec() = default;
SearchSpec::~SearchSpec() = default;

// Written out because the atomic size cache cannot be copied by default. A new field must be added
// here and in the assignment, or copies lose it silently. The compiled matchers are shared between
// the copies, which works because they are const.
SearchSpec::SearchSpec(const SearchSpec& o)
    : subj(o.subj),
      verb(o.verb),
      caseSensitive(o.caseSensitive),
      hasLowerDate(o.hasLowerDate),
      hasUpperDate(o.hasUpperDate),
      mLowerDate(o.mLowerDate),
      mUpperDate(o.mUpperDate),
      mobj(o.mobj),
      mTyped(o.mTyped),
      mSizeValue(o.mSizeValue.load()),
      mMatches(o.mMatches),
      mIsNegativeNameTest(o.mIsNegativeNameTest),
      mName(o.mName),
      mContent(o.mContent) {}

SearchSpec& SearchSpec::operator=(const SearchSpec& o) {
  if (this != &o) {
    subj = o.subj;
    verb = o.verb;
    caseSensitive = o.caseSensitive;
    hasLowerDate = o.hasLowerDate;
    hasUpperDate = o.hasUpperDate;
    mLowerDate = o.mLowerDate;
    mUpperDate = o.mUpperDate;
    mobj = o.mobj;
    mTyped = o.mTyped;
    mSizeValue = o.mSizeValue.load();
    mMatches = o.mMatches;
    mIsNegativeNameTest = o.mIsNegativeNameTest;
    mName = o.mName;
    mContent = o.mContent;
  }
  return *this;
}

// The order matters: splitMatches reads the verb and the stored object, and compileName hands the
// parts it made to the matcher. A name criterion turns a date, number or file item into text
// first, so that setObj normalises it like typed text.
SearchSpec::SearchSpec(Subjects s, int32_t v, Object o) {
  if (s == kName) o = ObjectText(o);
  subj = s;
  verb = v;
  setObj(std::move(o));
  mIsNegativeNameTest = (v == kDoesNotContain);
  splitMatches();
  compileName();
}

std::string SearchSpec::ObjectText(const Object& o) {
  if (const auto* s = std::get_if<std::string>(&o)) return *s;
  if (const auto* d = std::get_if<Date>(&o)) return SqlDateTime(*d);
  if (const auto* n = std::get_if<int64_t>(&o)) return std::to_string(*n);
  if (const auto* f = std::get_if<FileItem>(&o)) return f->path;
  return {};
}

std::string SearchSpec::ObjText() const { return ObjectText(mobj); }

// Replaces the object, its typed form and the cached size together. The parts and compiled
// matchers are not rebuilt here; the constructor does that after this call.
void SearchSpec::setObj(Object o) {
  mTyped.clear();
  if (auto* s = std::get_if<std::string>(&o)) {
    std::string typed = WithoutLineBreakers(std::move(*s));
    *s = NameMatcher::NormalizeNFD(typed);
    // Kept just when normalising changed something; an empty mTyped tells TypedText to fall back
    // on the object.
    if (typed != *s) mTyped = std::move(typed);
  }
  mobj = std::move(o);
  mSizeValue = -1;
}

// Cuts the text at each "*" for a pattern, at each space for the other verbs in the range; verbs
// outside it get no parts. The pattern "*.txt" gives "" and ".txt", the empty first part standing
// for the leading star, while "a**b" gives just "a" and "b".
void SearchSpec::splitMatches() {
  mMatches.clear();
  if (verb < kContainsWords || verb > kContains) return;
  const std::string text = ObjText();
  const char sepChar = verb == kMatchesPattern ? '*' : ' ';
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sepChar, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  // From the last part down: drop parts that are empty after trimming. A
  // pattern keeps an empty first or last part: it marks a leading or
  // trailing "*".
  for (size_t i = parts.size(); i-- > 0;) {
    // Going downwards, an erase moves only parts that were already looked at. Trimming serves the
    // test alone: a part that is kept keeps its blanks.
    if (!trimView(parts[i]).empty()) continue;
    if (verb == kMatchesPattern && (i == 0 || i == parts.size() - 1)) continue;
    parts.erase(parts.begin() + std::ptrdiff_t(i));
  }
  for (std::string& p : parts) p = NameMatcher::NormalizeNFD(p);
  mMatches = std::move(parts);
}

// Builds new matchers from the current object, parts and case flag and drops those the subject
// does not use. The flag is taken in at this moment, so changing it later has no effect on them
// until the next compile. No thread may be testing the criterion meanwhile, since the pointers are
// replaced without a lock.
void SearchSpec::compileName() {
  if (subj == kName || subj == kPath || subj == kFolderNames)
    mName = std::make_shared<NameMatcher>(verb, ObjText(), mMatches, caseSensitive);
  else
    mName.reset();
  if (subj == kFileContent)
    mContent = ContentPatterns::Make(TypedText(), caseSensitive);
  else
    mContent.reset();
}

// ---------------------------------------------------------------- line form

std::string SearchSpec::Export() const {
  const Item* item = BySubject(subj);
  if (!item) throw Error("criterion without catalogue item: subject " + std::to_string(subj));
  std::string text;
  // Object types without a text form leave the third field empty, but both TABs are still written.
  switch (item->ObjType()) {
    case kObjText: text = subj == kFileContent ? TypedText() : ObjText(); break;
    case kObjLabel:
    case kObjDate: text = ObjText(); break;
    case kObjFileItem:
      if (const auto* f = std::get_if<FileItem>(&mobj)) text = f->path;
      break;
    default: break;
  }
  return std::to_string(subj) + '\t' + std::to_string(verb) + '\t' + text;
}

// Reads up to three TAB-separated fields; missing ones stay empty and anything after a third TAB
// is ignored. Subject and verb are checked against the catalogue before the object is read,
// because the catalogue item decides how its text is understood.
SearchSpecPtr SearchSpec::Import(std::string_view line) {
  std::string_view f[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    if (start > line.size()) break;
    size_t tab = line.find('\t', start);
    // After a trailing TAB start equals the line's length, which substr accepts and answers with
    // an empty field.
    f[i] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (tab == std::string_view::npos) {
      start = line.size() + 1;
      break;
    }
    start = tab + 1;
  }
  bool ok = true;
  // A field without digits reads as 0 with ok still true, so an empty subject is looked up as
  // subject 0.
  int64_t s = leadingNumber(f[0], ok);
  const Item* item = ok ? BySubject(Subjects(s)) : nullptr;
  if (!item || item->Type() == kTypeSeparator) throw Error("unknown subject in criterion line");
  bool verbOk = true;
  int64_t v = leadingNumber(f[1], verbOk);
  // Only the verbs the subject offers: any other would reach code that has
  // no meaning for it.
  if (!verbOk || v < 0 || size_t(v) >= item->VerbNames().size() || item->VerbNames()[size_t(v)].empty())
    throw Error("unknown verb in criterion line");
  std::string text(f[2]);
  Object obj;
  switch (item->ObjType()) {
    case kObjText:
    case kObjLabel: obj = text; break;
    case kObjDate:
      if (v == kIsToday || v == kIsYesterday) {
        obj = text;  // the object plays no part
      } else if (v == kWithinPast) {
        int unit = 0;
        double amount = 0;
        // The parsed values are dropped: this only proves that the text reads, and the text itself
        // stays the object.
        if (!ParseRelativeDate(text, unit, amount)) throw Error("unreadable time span in criterion line");
        obj = text;
      } else if (!text.empty() && text[0] == '-') {
        throw Error("a time span where a date belongs in criterion line");
      } else if (EqualsAsciiCaseBlind(text, "today")) {
        // The word is resolved once, at import. The criterion then holds a fixed instant, and
        // exporting it writes that date and not the word.
        obj = Clock::Now();
      } else if (EqualsAsciiCaseBlind(text, "yday")) {
        // The same clock time one calendar day back (local calendar).
        std::time_t t = std::chrono::system_clock::to_time_t(Clock::Now());
        std::tm tm{};
        localtime_r(&t, &tm);
        // On the first of a month this gives day 0, which mktime turns into the last day of the
        // month before.
        tm.tm_mday -= 1;
        tm.tm_isdst = -1;
        obj = std::chrono::system_clock::from_time_t(std::mktime(&tm));
      } else {
        Date d;
        if (!ParseSqlDateTime(text, d)) throw Error("unreadable date in criterion line");
        obj = d;
      }
      break;
    case kObjFileItem:
      // Text that does not start like a path leaves the object empty; the line is still accepted.
      if (!text.empty() && (text[0] == '/' || text[0] == '~')) obj = FileItem{text};
      break;
    default: break;
  }
  if (item->Type() == kTypeSize) {
    uint64_t size = 0;
    // Only a check that the text reads; the number is dropped and ObjAsSize reads the text again
    // with the unit preference then in force. The fixed base keeps the outcome of an import
    // independent of that preference.
    if (!GetNumberWithUnit(text, size, false)) throw Error("unreadable size in criterion line");
  }
  return Make(Subjects(s), int32_t(v), std::move(obj));
}

// ---------------------------------------------------------------- numbers

int64_t SearchSpec::ObjAsSize() const {
  // Relaxed order is enough because the number stands alone and guards no other data; threads that
  // miss the cache together each work it out and store it. A cached size stays until setObj, even
  // if the unit preference changes.
  int64_t cached = mSizeValue.load(std::memory_order_relaxed);
  if (cached >= 0) return cached;
  uint64_t v = 0;
  // A failure is not cached, so -1 in the cache means "not read yet" as well as "does not read".
  if (!GetNumberWithUnit(ObjText(), v)) return -1;
  mSizeValue.store(int64_t(v), std::memory_order_relaxed);
  return int64_t(v);
}

bool SearchSpec::GetNumberWithUnit(std::string_view text, uint64_t& value) {
  return GetNumberWithUnit(text, value, SpecText::UseBinaryUnits());
}

bool SearchSpec::GetNumberWithUnit(std::string_view text, uint64_t& value, bool binaryUnits) {
  text = trimView(text);
  if (!text.empty() && text[0] == '+') text = trimView(text.substr(1));
  constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t v = 0;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    uint64_t d = uint64_t(text[i] - '0');
    // Tests before multiplying, so v itself never overflows. With v at 922337203685477580 a next
    // digit of 7 gives exactly the signed maximum and passes; an 8 is refused.
    if (v > (kMax - d) / 10) return false;  // beyond the signed 64-bit range
    v = v * 10 + d;
    ++i;
  }
  if (i == 0) return false;
  // Fractions are not read: "1.5 MB" leaves ".5 MB" here, which matches no unit, so the call
  // fails.
  std::string_view rest = trimView(text.substr(i));
  uint64_t factor = 1;
  if (!rest.empty() && !EqualsAsciiCaseBlind(rest, "b")) {
    const uint64_t K = binaryUnits ? 1024 : 1000;
    struct Unit {
      const char* words[3];
      int power;
      bool binary;
    };
    static const Unit kUnits[] = {
        {{"k", "kb", "ko"}, 1, false},    {{"ki", "kib", "kibi"}, 1, true}, {{"m", "mb", "mo"}, 2, false},
        {{"mi", "mib", "mibi"}, 2, true}, {{"g", "gb", "go"}, 3, false},    {{"gi", "gib", "gibi"}, 3, true},
        {{"t", "tb", "to"}, 4, false},    {{"ti", "tib", "tibi"}, 4, true},
    };
    bool found = false;
    for (const Unit& u : kUnits) {
      for (const char* w : u.words) {
        if (EqualsAsciiCaseBlind(rest, w)) {
          // The "i" units are binary whatever the preference: "5 kib" is 5120, while "10KB" is
          // 10000 or 10240 depending on binaryUnits. The largest factor, 1024 to the fourth power,
          // fits easily in 64 bits.
          uint64_t base = u.binary ? 1024 : K;
          for (int p = 0; p < u.power; ++p) factor *= base;
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (!found) return false;
  }
  // Dividing the limit avoids forming a product that could wrap: 8388607 TiB is accepted, 8388608
  // TiB would be 2 to the 63rd and is refused. value is set only after this, so it is unchanged on
  // failure.
  if (factor != 1 && v > kMax / factor) return false;  // the product would overflow
  value = v * factor;
  return true;
}

// Gathers flags over the whole list and judges them afterwards, so the order of the criteria plays
// no part. Null entries are skipped, and an empty list passes.
bool SearchSpec::ValidateCombinations(const SearchSpecList& list) {
  bool folderYes = false, aliasYes = false, size = false, caseCrit = false;
  for (const SearchSpecPtr& s : list) {
    if (!s) continue;
    if (s->subj == kIsFolder && s->verb == kYes) folderYes = true;
    if (s->subj == kIsAlias && s->verb == kYes) aliasYes = true;
    if (s->subj == kFileSize || s->subj == kResourceSize) size = true;
    if (s->subj == kCaseSensitiveNames || s->subj == kCaseSensitiveContent) caseCrit = true;
  }
  // Asking for folders excludes both a size criterion and asking for aliases; a folder or alias
  // criterion with another verb does not count.
  if (folderYes && (size || aliasYes)) return false;
  // A case criterion is refused when it is the single entry in the list; beside any other entry it
  // passes.
  if (caseCrit && list.size() == 1) return false;
  return true;
}
