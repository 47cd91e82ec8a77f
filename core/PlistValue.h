#pragma once
// PlistValue: one property-list value, the type the preference store keeps and
// hands out.
//
// Kinds: null (no value / missing), Boolean, signed 64-bit integer, unsigned
// 64-bit integer, real (double), string (UTF-8 bytes), data (bytes), date
// (seconds since 2001-01-01 00:00 UTC, the property-list epoch), array and
// dictionary (string keys, kept sorted).
//
// Equality follows the property-list rules: numbers compare by value whatever
// their kind (Int 1 == UInt 1 == Real 1.0), Booleans are not numbers, strings
// compare byte for byte, arrays and dictionaries by their contents.
//
// A PlistValue is a plain value: copying copies the whole tree. It holds no
// shared state, so distinct values may be used on different threads freely.
#include <QDateTime>
#include <QString>
#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class PlistValue {
 public:
  enum class Kind { Null, Bool, Int, UInt, Real, String, Data, Date, Array, Dict };

  /// A date: seconds since 2001-01-01 00:00:00 UTC; negative before 2001.
  struct Date {
    double seconds = 0;
    friend bool operator==(const Date&, const Date&) = default;
  };
  /// Raw bytes of a data value.
  struct Data {
    std::string bytes;
    friend bool operator==(const Data&, const Data&) = default;
  };
  using Array = std::vector<PlistValue>;
  using Dict = std::map<std::string, PlistValue>;

  PlistValue() = default;  ///< null
  PlistValue(bool b) : mV(b) {}
  template <std::signed_integral T>
  requires(!std::same_as<T, bool>) PlistValue(T i) : mV(int64_t(i)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) PlistValue(T u) : mV(uint64_t(u)) {}
  PlistValue(double d) : mV(d) {}
  PlistValue(float f) : mV(double(f)) {}
  PlistValue(const char* utf8) : mV(std::string(utf8 ? utf8 : "")) {}
  PlistValue(std::string utf8) : mV(std::move(utf8)) {}
  PlistValue(std::string_view utf8) : mV(std::string(utf8)) {}
  PlistValue(const QString& s) : mV(s.toStdString()) {}
  PlistValue(Data d) : mV(std::move(d)) {}
  PlistValue(Date d) : mV(d) {}
  PlistValue(Array a) : mV(std::move(a)) {}
  PlistValue(Dict d) : mV(std::move(d)) {}

  /// A date value from a Qt date-time (any time spec; kept as UTC).
  static PlistValue FromDateTime(const QDateTime& dt);
  /// A data value from raw bytes.
  static PlistValue FromBytes(std::string_view bytes) { return PlistValue(Data{std::string(bytes)}); }

  Kind kind() const { return Kind(mV.index()); }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsNumber() const { return kind() == Kind::Int || kind() == Kind::UInt || kind() == Kind::Real; }

  // Typed access: nullptr when the value is of another kind.
  const bool* BoolPtr() const { return std::get_if<bool>(&mV); }
  const int64_t* IntPtr() const { return std::get_if<int64_t>(&mV); }
  const uint64_t* UIntPtr() const { return std::get_if<uint64_t>(&mV); }
  const double* RealPtr() const { return std::get_if<double>(&mV); }
  const std::string* StringPtr() const { return std::get_if<std::string>(&mV); }
  const Data* DataPtr() const { return std::get_if<Data>(&mV); }
  const Date* DatePtr() const { return std::get_if<Date>(&mV); }
  const Array* ArrayPtr() const { return std::get_if<Array>(&mV); }
  const Dict* DictPtr() const { return std::get_if<Dict>(&mV); }
  Array* ArrayPtr() { return std::get_if<Array>(&mV); }
  Dict* DictPtr() { return std::get_if<Dict>(&mV); }

  // Conversions in the manner of a dynamic value: numbers to Booleans (non-zero
  // is true), Booleans to numbers (1/0), strings parsed as numbers ("12" -> 12,
  // "abc" -> 0; "true"/"false" as Booleans). `def` is returned for null and for
  // kinds that do not convert (data, date, array, dictionary).
  bool ToBool(bool def = false) const;
  int64_t ToInt(int64_t def = 0) const;
  double ToReal(double def = 0) const;
  /// Strings as they are; numbers and Booleans in their text form; `def` else.
  std::string ToString(std::string_view def = {}) const;
  QString ToQString(const QString& def = QString()) const;
  /// The date as a UTC QDateTime; invalid when not a date.
  QDateTime ToDateTime() const;

  /// Dictionary member or null. On a non-dictionary: null.
  const PlistValue& operator[](const std::string& key) const;

  friend bool operator==(const PlistValue& a, const PlistValue& b);

  /// A short readable form for messages and test failures (not a file format).
  std::string DebugString() const;

 private:
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Data, Date, Array, Dict> mV;
};

namespace Plist {

/// True when every string and dictionary key in `v` is UTF-8 without a NUL
/// character: only such a tree can be written and read back unchanged.
bool Storable(const PlistValue& v);

/// Serialises `v` as a binary property list ("bplist00..."). `v` may be any
/// kind but null (a null inside arrays/dictionaries is left out). Empty when
/// `v` is not Storable.
std::string ToBinary(const PlistValue& v);

/// Serialises `v` as an XML property list (for diagnostics and tests). Empty
/// when `v` is not Storable.
std::string ToXml(const PlistValue& v);

/// Parses a binary or XML property list. Returns false (and leaves `out` null)
/// when `bytes` is not a property list, or holds a string or key that is not
/// Storable (never aborts, whatever the bytes). Integers come back as Int (signed),
/// except values above INT64_MAX that were stored as unsigned, which the
/// format cannot tell apart from negative numbers and come back as Int too.
bool Parse(std::string_view bytes, PlistValue& out);

}  // namespace Plist
