// PlistValue and its file forms. Reading and writing go through libplist
// (2.2), which has two quirks the code works around:
//  - one integer type, unsigned 64-bit: a negative number is handed to it as
//    its two's-complement bit pattern, which the binary format stores as the
//    same 8 bytes a signed writer would, and read back as signed;
//  - dates as int32 seconds + int32 microseconds since 2001: a date is split
//    with floor() on the way in; on the way out libplist truncates toward zero
//    and drops the fraction's sign, which fromNode puts back (only a date
//    less than one second before 2001-01-01 comes back with its fraction's
//    sign lost). Dates outside the int32 range (before 1933 or after 2069)
//    are clamped to it.
//
// libplist 2.2 also aborts the process (an assertion) when a string or key it
// parsed holds a NUL character and is read with plist_get_string_val or
// plist_get_key_val. A preference file is outside input, so Parse screens the
// bytes first: a binary list whose UTF-16 strings hold U+0000, or an XML list
// with a NUL byte, is refused as not a property list (the ASCII strings of a
// binary list are cut at a NUL by libplist itself). String values are read
// with their lengths, and keys only once the screen has passed. A string or
// key that is not UTF-8 or holds a NUL cannot be written so that it reads
// back the same, so ToBinary and ToXml refuse a tree that has one.
#include "core/PlistValue.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

namespace {

constexpr qint64 kSecondsFrom1970To2001 = 978307200;

struct PlistFree {
  void operator()(void* p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

bool parseNumber(const std::string& s, double& out) {
  const char* b = s.c_str();
  while (*b == ' ' || *b == '\t') ++b;
  char* end = nullptr;
  out = std::strtod(b, &end);
  return end != b;
}

bool validUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else
      return false;
    if (i + size_t(len) > n) return false;
    for (int k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += size_t(len);
  }
  return true;
}

// True when every string and key of `v` can be written and read back as it is.
bool storable(const PlistValue& v) {
  switch (v.kind()) {
    case PlistValue::Kind::String: return validUtf8(*v.StringPtr());
    case PlistValue::Kind::Array:
      for (const PlistValue& e : *v.ArrayPtr())
        if (!storable(e)) return false;
      return true;
    case PlistValue::Kind::Dict:
      for (const auto& [k, e] : *v.DictPtr())
        if (!validUtf8(k) || !storable(e)) return false;
      return true;
    default: return true;
  }
}

uint64_t readBE(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// The screen described at the top: false when libplist would hand out a
// string or key with a NUL inside (or when a binary list's tables are too
// damaged to tell).
bool safeForLibplist(std::string_view bytes) {
  if (bytes.size() < 8 || bytes.substr(0, 6) != "bplist") return bytes.find('\0') == std::string_view::npos;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  if (size < 8 + 32) return true;  // too short for libplist to parse at all
  const unsigned char* trailer = b + size - 32;
  const size_t offsetSize = trailer[6];
  const uint64_t count = readBE(trailer + 8, 8);
  const uint64_t tableAt = readBE(trailer + 24, 8);
  if (offsetSize == 0 || offsetSize > 8 || tableAt >= size || count > (size - tableAt) / offsetSize) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = readBE(b + tableAt + i * offsetSize, offsetSize);
    if (at >= size) continue;  // libplist refuses such an object
    const unsigned char marker = b[at];
    if ((marker >> 4) != 0x6) continue;  // only UTF-16 strings keep a NUL
    uint64_t units = marker & 0x0F;
    uint64_t pos = at + 1;
    if (units == 0x0F) {
      if (pos >= size || (b[pos] & 0xF0) != 0x10) return false;
      const size_t width = size_t(1) << (b[pos] & 0x0F);
      if (width > 8 || pos + 1 + width > size) return false;
      units = readBE(b + pos + 1, width);
      pos += 1 + width;
    }
    if (units > (size - pos) / 2) units = (size - pos) / 2;  // libplist refuses the rest
    for (uint64_t u = 0; u < units; ++u)
      if (b[pos + 2 * u] == 0 && b[pos + 2 * u + 1] == 0) return false;
  }
  return true;
}

plist_t toNode(const PlistValue& v) {
  switch (v.kind()) {
    case PlistValue::Kind::Null: return nullptr;
    case PlistValue::Kind::Bool: return plist_new_bool(*v.BoolPtr() ? 1 : 0);
    case PlistValue::Kind::Int: return plist_new_uint(uint64_t(*v.IntPtr()));
    case PlistValue::Kind::UInt: return plist_new_uint(*v.UIntPtr());
    case PlistValue::Kind::Real: return plist_new_real(*v.RealPtr());
    case PlistValue::Kind::String: return plist_new_string(v.StringPtr()->c_str());
    case PlistValue::Kind::Data: {
      const std::string& b = v.DataPtr()->bytes;
      return plist_new_data(b.data(), b.size());
    }
    case PlistValue::Kind::Date: {
      double s = v.DatePtr()->seconds;
      if (!std::isfinite(s)) s = 0;
      double whole = std::floor(s);
      int64_t usec = std::llround((s - whole) * 1e6);
      if (usec >= 1000000) {
        whole += 1;
        usec -= 1000000;
      }
      const double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
      if (whole < lo) {
        whole = lo;
        usec = 0;
      }
      if (whole > hi) {
        whole = hi;
        usec = 0;
      }
      return plist_new_date(int32_t(whole), int32_t(usec));
    }
    case PlistValue::Kind::Array: {
      plist_t a = plist_new_array();
      for (const PlistValue& e : *v.ArrayPtr())
        if (plist_t n = toNode(e)) plist_array_append_item(a, n);
      return a;
    }
    case PlistValue::Kind::Dict: {
      plist_t d = plist_new_dict();
      for (const auto& [k, e] : *v.DictPtr())
        if (plist_t n = toNode(e)) plist_dict_set_item(d, k.c_str(), n);
      return d;
    }
  }
  return nullptr;
}

PlistValue fromNode(plist_t n) {
  switch (plist_get_node_type(n)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(n, &b);
      return PlistValue(b != 0);
    }
    case PLIST_UINT:
    case PLIST_UID: {
      uint64_t u = 0;
      if (plist_get_node_type(n) == PLIST_UID)
        plist_get_uid_val(n, &u);
      else
        plist_get_uint_val(n, &u);
      return PlistValue(int64_t(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(n, &d);
      return PlistValue(d);
    }
    case PLIST_STRING: {
      uint64_t len = 0;
      const char* s = plist_get_string_ptr(n, &len);
      return PlistValue(std::string(s ? s : "", s ? size_t(len) : 0));
    }
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_key_val(n, &s);  // screened by safeForLibplist
      std::string out = s ? s : "";
      std::free(s);
      return PlistValue(std::move(out));
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t len = 0;
      plist_get_data_val(n, &d, &len);
      std::string bytes(d ? d : "", d ? size_t(len) : 0);
      std::free(d);
      return PlistValue(PlistValue::Data{std::move(bytes)});
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(n, &sec, &usec);
      // libplist keeps the date as one double and hands it out truncated
      // toward zero with the fraction's magnitude: -4.5 comes as (-4, 500000).
      // A stored date outside the int32 range (or not a number) comes out
      // with a meaningless fraction: keep only the whole seconds then.
      const int64_t mag = usec < 0 ? -int64_t(usec) : int64_t(usec);
      const double frac = mag < 1000000 ? double(mag) / 1e6 : 0.0;
      return PlistValue(PlistValue::Date{sec < 0 ? double(sec) - frac : double(sec) + frac});
    }
    case PLIST_ARRAY: {
      PlistValue::Array a;
      const uint32_t count = plist_array_get_size(n);
      a.reserve(count);
      for (uint32_t i = 0; i < count; ++i) a.push_back(fromNode(plist_array_get_item(n, i)));
      return PlistValue(std::move(a));
    }
    case PLIST_DICT: {
      PlistValue::Dict d;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(n, &it);
      for (;;) {
        char* key = nullptr;
        plist_t val = nullptr;
        plist_dict_next_item(n, it, &key, &val);
        if (!val) {
          std::free(key);
          break;
        }
        d.insert_or_assign(std::string(key ? key : ""), fromNode(val));
        std::free(key);
      }
      std::free(it);
      return PlistValue(std::move(d));
    }
    default: return PlistValue();
  }
}

}  // namespace

PlistValue PlistValue::FromDateTime(const QDateTime& dt) {
  return PlistValue(Date{double(dt.toMSecsSinceEpoch() - kSecondsFrom1970To2001 * 1000) / 1000.0});
}

bool PlistValue::ToBool(bool def) const {
  switch (kind()) {
    case Kind::Bool: return *BoolPtr();
    case Kind::Int: return *IntPtr() != 0;
    case Kind::UInt: return *UIntPtr() != 0;
    case Kind::Real: return *RealPtr() != 0;
    case Kind::String: {
      const std::string& s = *StringPtr();
      if (QString::fromStdString(s).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
      double d = 0;
      return parseNumber(s, d) && d != 0;
    }
    default: return def;
  }
}

int64_t PlistValue::ToInt(int64_t def) const {
  switch (kind()) {
    case Kind::Bool: return *BoolPtr() ? 1 : 0;
    case Kind::Int: return *IntPtr();
    case Kind::UInt: return int64_t(*UIntPtr());
    case Kind::Real: {
      const double d = *RealPtr();
      if (!std::isfinite(d)) return def;
      if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
      if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
      return int64_t(d);
    }
    case Kind::String: {
      double d = 0;
      if (!parseNumber(*StringPtr(), d)) return 0;
      return PlistValue(d).ToInt(0);
    }
    default: return def;
  }
}

double PlistValue::ToReal(double def) const {
  switch (kind()) {
    case Kind::Bool: return *BoolPtr() ? 1 : 0;
    case Kind::Int: return double(*IntPtr());
    case Kind::UInt: return double(*UIntPtr());
    case Kind::Real: return *RealPtr();
    case Kind::String: {
      double d = 0;
      return parseNumber(*StringPtr(), d) ? d : 0;
    }
    default: return def;
  }
}

std::string PlistValue::ToString(std::string_view def) const {
  switch (kind()) {
    case Kind::String: return *StringPtr();
    case Kind::Bool: return *BoolPtr() ? "True" : "False";
    case Kind::Int: return std::to_string(*IntPtr());
    case Kind::UInt: return std::to_string(*UIntPtr());
    case Kind::Real: return QString::number(*RealPtr(), 'g', 17).toStdString();
    default: return std::string(def);
  }
}

QString PlistValue::ToQString(const QString& def) const {
  if (kind() == Kind::String || kind() == Kind::Bool || IsNumber()) return QString::fromStdString(ToString());
  return def;
}

QDateTime PlistValue::ToDateTime() const {
  const Date* d = DatePtr();
  if (!d) return QDateTime();
  return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(d->seconds * 1000.0)) + kSecondsFrom1970To2001 * 1000,
                                        Qt::UTC);
}

const PlistValue& PlistValue::operator[](const std::string& key) const {
  static const PlistValue kNull;
  if (const Dict* d = DictPtr()) {
    auto it = d->find(key);
    if (it != d->end()) return it->second;
  }
  return kNull;
}

bool operator==(const PlistValue& a, const PlistValue& b) {
  using K = PlistValue::Kind;
  if (a.IsNumber() && b.IsNumber()) {
    // By value, whatever the width or kind; integers exactly, reals as reals.
    if (a.kind() == K::Real || b.kind() == K::Real) {
      if (a.kind() == K::Real && b.kind() == K::Real) return *a.RealPtr() == *b.RealPtr();
      const double r = a.kind() == K::Real ? *a.RealPtr() : *b.RealPtr();
      const PlistValue& i = a.kind() == K::Real ? b : a;
      if (!std::isfinite(r) || r != std::floor(r)) return false;
      if (i.kind() == K::Int)
        return r >= -9.3e18 && r <= 9.3e18 && double(*i.IntPtr()) == r && int64_t(r) == *i.IntPtr();
      return r >= 0 && r <= 1.85e19 && double(*i.UIntPtr()) == r;
    }
    if (a.kind() == b.kind()) return a.kind() == K::Int ? *a.IntPtr() == *b.IntPtr() : *a.UIntPtr() == *b.UIntPtr();
    const int64_t s = a.kind() == K::Int ? *a.IntPtr() : *b.IntPtr();
    const uint64_t u = a.kind() == K::UInt ? *a.UIntPtr() : *b.UIntPtr();
    return s >= 0 && uint64_t(s) == u;
  }
  return a.mV == b.mV;
}

std::string PlistValue::DebugString() const {
  std::ostringstream o;
  switch (kind()) {
    case Kind::Null: o << "null"; break;
    case Kind::Bool: o << (*BoolPtr() ? "true" : "false"); break;
    case Kind::Int: o << *IntPtr(); break;
    case Kind::UInt: o << *UIntPtr() << "u"; break;
    case Kind::Real: o << QString::number(*RealPtr(), 'g', 17).toStdString(); break;
    case Kind::String: o << '"' << *StringPtr() << '"'; break;
    case Kind::Data: o << "<" << DataPtr()->bytes.size() << " bytes>"; break;
    case Kind::Date: o << "date(" << QString::number(DatePtr()->seconds, 'f', 6).toStdString() << ")"; break;
    case Kind::Array: {
      o << "[";
      bool first = true;
      for (const auto& e : *ArrayPtr()) {
        o << (first ? "" : ", ") << e.DebugString();
        first = false;
      }
      o << "]";
      break;
    }
    case Kind::Dict: {
      o << "{";
      bool first = true;
      for (const auto& [k, e] : *DictPtr()) {
        o << (first ? "" : ", ") << k << ": " << e.DebugString();
        first = false;
      }
      o << "}";
      break;
    }
  }
  return o.str();
}

namespace {

// A storable value in one of libplist's forms: `write` makes its bytes
// (plist_to_bin, plist_to_xml), `release` lets go of them. Empty when the
// value cannot be stored.
template <class Write, class Release>
std::string serialized(const PlistValue& v, Write write, Release release) {
  if (!storable(v)) return std::string();
  PlistPtr root(toNode(v));
  if (!root) return std::string();
  char* out = nullptr;
  uint32_t len = 0;
  write(root.get(), &out, &len);
  std::string bytes(out ? out : "", out ? len : 0);
  if (out) release(out);
  return bytes;
}

}  // namespace

namespace Plist {

bool Storable(const PlistValue& v) { return storable(v); }

std::string ToBinary(const PlistValue& v) { return serialized(v, plist_to_bin, plist_to_bin_free); }

std::string ToXml(const PlistValue& v) { return serialized(v, plist_to_xml, plist_to_xml_free); }

bool Parse(std::string_view bytes, PlistValue& out) {
  out = PlistValue();
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
  if (!safeForLibplist(bytes)) return false;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), uint32_t(bytes.size()), &raw);
  if (!raw) return false;
  PlistPtr root(raw);
  out = fromNode(root.get());
  if (!storable(out)) out = PlistValue();  // what we could not write back is not ours to keep
  return !out.IsNull();
}

}  // namespace Plist
