#pragma once
// Algos: small helpers for strings, four-character codes, Booleans, arrays,
// rounding and JSON objects, and the name form used for matching.
//
// Name matching: file names on Linux are usually NFC, names copied from a Mac
// NFD; typed criteria may be either. Normalize gives NFD (the form the Mac
// file system stores, which the criteria were written against), and
// FoldCase / MatchKey give the case-folded form both sides are compared in.
//
// All functions are pure and may be called from any thread.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/PlistValue.h"

namespace Algos {

/// NFD of a UTF-8 string (invalid bytes decode to U+FFFD); empty stays empty.
std::string Normalize(std::string_view utf8);
inline std::string Normalize(const std::string& utf8) { return Normalize(std::string_view(utf8)); }
inline std::string Normalize(const char* utf8) { return Normalize(std::string_view(utf8 ? utf8 : "")); }
QString Normalize(const QString& s);
/// The form in which the file system stores names: NFD, as UTF-8.
std::string FileSystemRepresentation(std::string_view utf8);

/// Unicode simple case folding (one character to one: "Ä" -> "ä"; "ß" stays).
QString FoldCase(const QString& s);
/// NFD + case folding: the key two names are compared by when letter case
/// does not count. Equal keys <=> the names match ignoring case and form.
QString MatchKey(const QString& s);
std::string MatchKey(std::string_view utf8);
inline std::string MatchKey(const std::string& utf8) { return MatchKey(std::string_view(utf8)); }
inline std::string MatchKey(const char* utf8) { return MatchKey(std::string_view(utf8 ? utf8 : "")); }

/// The four-character code of the first four bytes, big-endian ("slnk" ->
/// 0x736C6E6B). Fewer than four bytes: the missing low bytes are 0.
uint32_t AsOSType(std::string_view bytes);
/// The text as UTF-8 (strings here already are).
inline std::string AsUTF8(std::string_view s) { return std::string(s); }
/// A dynamic value in text form (PlistValue::ToString).
std::string ToString(const PlistValue& v);
/// `whenTrue` if b, else `whenFalse`.
inline QString BoolStr(bool b, const QString& whenFalse, const QString& whenTrue) { return b ? whenTrue : whenFalse; }
/// 1 or 0.
inline int32_t Ord(bool b) { return b ? 1 : 0; }
/// Index of the first longest element (in characters); 0 when empty.
int32_t IndexOfLongestString(const QStringList& list);
/// `value` rounded up to a multiple of `step` (step > 0).
uint64_t RoundUp(uint64_t value, uint32_t step);
/// The longest text contained (ignoring case) in every element, cut from the
/// first shortest element; empty for no elements or an empty element.
QString CommonSubString(const QStringList& list);
/// The members of a JSON object.
QVariantMap AsDictionary(const QJsonObject& o);
/// The element at `index`; throws Exceptions::OutOfBoundsException outside.
QString ArrayItem(const QStringList& list, int32_t index);

}  // namespace Algos

// Carbon: the running system's version, as the version tests expect it. This
// system answers as a current one: every "at least" test is true and the
// test for the short-lived 10.10.0-10.10.4 range is false.
namespace Carbon {
/// major * 10000 + minor * 100 + patch of the system the code answers as.
int32_t SystemVersionAsInt();
bool IsSnowLeopard();            ///< >= 100600
bool IsMountainLion();           ///< >= 100800
bool IsMavericks();              ///< >= 100900
bool IsYosemiteBefore10_10_5();  ///< 101000 ..= 101004
/// The same tests on a given version number.
bool IsSnowLeopard(int32_t version);
bool IsMountainLion(int32_t version);
bool IsMavericks(int32_t version);
bool IsYosemiteBefore10_10_5(int32_t version);
}  // namespace Carbon

namespace MacCommandLine {
/// Every command-line argument as raw bytes, the program's own path first
/// (read from /proc/self/cmdline).
std::vector<std::string> Args();
}  // namespace MacCommandLine
