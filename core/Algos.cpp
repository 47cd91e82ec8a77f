/*
 * Text helpers work on UTF-8 or QString, and name matching rests on Unicode form D: the UTF-8
 * functions return or lower pure ASCII directly and otherwise decode to QString, transform there
 * and encode back. The rest covers four-character codes, rounding, list searches, fixed
 * system-version tests and the process's own arguments. No function keeps state between calls, so
 * none needs another to run first.
 */
#include "core/Algos.h"

#include <QFile>
#include <algorithm>

#include "core/Exceptions.h"
#include "platform/Ascii.h"

namespace Algos {

std::string Normalize(std::string_view utf8) { return FileSystemRepresentation(utf8); }

QString Normalize(const QString& s) { return s.normalized(QString::NormalizationForm_D); }

std::string FileSystemRepresentation(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  // Pure ASCII is its own NFD: skip the decode for the common case.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(utf8);
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).normalized(QString::NormalizationForm_D).toStdString();
}

QString FoldCase(const QString& s) { return s.toCaseFolded(); }

QString MatchKey(const QString& s) {
  // Fold, then decompose: folding can produce precomposed letters (and NFD
  // of a folded string stays folded), so this order gives one key per name.
  return s.toCaseFolded().normalized(QString::NormalizationForm_D);
}

// Empty input passes the ASCII test and yields an empty key. The short path must give the same key
// as the QString overload, or an ASCII name and its decoded twin would stop matching.
std::string MatchKey(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(utf8);
    for (char& c : out) c = Platform::AsciiLower(c);
    return out;
  }
  return MatchKey(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).toStdString();
}

uint32_t AsOSType(std::string_view bytes) {
  // Going through unsigned char keeps bytes from 0x80 up from sign-extending into the other
  // positions. With two bytes, "ab" gives 0x61620000.
  unsigned char b[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && i < bytes.size(); ++i) b[i] = static_cast<unsigned char>(bytes[i]);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

std::string ToString(const PlistValue& v) { return v.ToString(); }

int32_t IndexOfLongestString(const QStringList& list) {
  int32_t best = 0;
  qsizetype bestLen = 0;
  for (qsizetype i = 0; i < list.size(); ++i)
    if (list[i].size() > bestLen) {
      bestLen = list[i].size();
      best = int32_t(i);
    }
  return best;
}

uint64_t RoundUp(uint64_t value, uint32_t step) {
  if (step == 0) return value;
  const uint64_t r = value % step;
  // For value 10 and step 4 the remainder is 2, so 2 is added and the result is 12.
  return r == 0 ? value : value + (step - r);
}

QString CommonSubString(const QStringList& list) {
  if (list.isEmpty()) return QString();
  qsizetype shortest = 0;
  for (qsizetype i = 1; i < list.size(); ++i)
    if (list[i].size() < list[shortest].size()) shortest = i;
  const QString& s = list[shortest];
  // Lengths run downwards and starts run left to right, so the first candidate found everywhere is
  // the longest, and the leftmost among equals. "Report1" and "report22" fail at length 7 and give
  // "Report" at length 6, in the letter case of the shortest element.
  for (qsizetype len = s.size(); len >= 1; --len) {
    for (qsizetype start = 0; start + len <= s.size(); ++start) {
      const QString cand = s.mid(start, len);
      bool all = true;
      for (qsizetype i = 0; i < list.size() && all; ++i)
        if (i != shortest && !list[i].contains(cand, Qt::CaseInsensitive)) all = false;
      if (all) return cand;
    }
  }
  return QString();
}

QVariantMap AsDictionary(const QJsonObject& o) { return o.toVariantMap(); }

QString ArrayItem(const QStringList& list, int32_t index) {
  if (index < 0 || index >= list.size())
    throw Exceptions::OutOfBoundsException("index " + std::to_string(index) + " of " + std::to_string(list.size()));
  return list[index];
}

}  // namespace Algos

namespace Carbon {
// Linux has no such system version to read; the code answers as a current
// system (14.0), so every "at least" test holds.
int32_t SystemVersionAsInt() { return 140000; }
bool IsSnowLeopard(int32_t v) { return v >= 100600; }
bool IsMountainLion(int32_t v) { return v >= 100800; }
bool IsMavericks(int32_t v) { return v >= 100900; }
bool IsYosemiteBefore10_10_5(int32_t v) { return v >= 101000 && v <= 101004; }
// The forms without an argument all read SystemVersionAsInt, so changing that number moves them
// together.
bool IsSnowLeopard() { return IsSnowLeopard(SystemVersionAsInt()); }
bool IsMountainLion() { return IsMountainLion(SystemVersionAsInt()); }
bool IsMavericks() { return IsMavericks(SystemVersionAsInt()); }
bool IsYosemiteBefore10_10_5() { return IsYosemiteBefore10_10_5(SystemVersionAsInt()); }
}  // namespace Carbon

namespace MacCommandLine {
std::vector<std::string> Args() {
  std::vector<std::string> out;
  QFile f(QStringLiteral("/proc/self/cmdline"));
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QByteArray all = f.readAll();
  qsizetype start = 0;
  for (qsizetype i = 0; i < all.size(); ++i) {
    // Each NUL ends one argument, so an empty argument survives as an empty string.
    if (all[i] == '\0') {
      out.emplace_back(all.constData() + start, size_t(i - start));
      start = i + 1;
    }
  }
  // Bytes after the last NUL still count as an argument.
  if (start < all.size()) out.emplace_back(all.constData() + start, size_t(all.size() - start));
  return out;
}
}  // namespace MacCommandLine
