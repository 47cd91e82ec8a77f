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
      if (usec >= 1000000) { whole += 1; usec -= 1000000; }
      const double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
      if (whole < lo) { whole = lo; usec = 0; }
      if (whole > hi) { whole = hi; usec = 0; }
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
      if (plist_get_node_type(n) == PLIST_UID) plist_get_uid_val(n, &u);
      else plist_get_uint_val(n, &u);
      return PlistValue(int64_t(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(n, &d);
      return PlistValue(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_string_val(n, &s);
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
      const double frac = double(usec < 0 ? -usec : usec) / 1e6;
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
        if (!val) { std::free(key); break; }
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
      if (i.kind() == K::Int) return r >= -9.3e18 && r <= 9.3e18 && double(*i.IntPtr()) == r &&
                                     int64_t(r) == *i.IntPtr();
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
      for (const auto& e : *ArrayPtr()) { o << (first ? "" : ", ") << e.DebugString(); first = false; }
      o << "]";
      break;
    }
    case Kind::Dict: {
      o << "{";
      bool first = true;
      for (const auto& [k, e] : *DictPtr()) { o << (first ? "" : ", ") << k << ": " << e.DebugString(); first = false; }
      o << "}";
      break;
    }
  }
  return o.str();
}

namespace Plist {

std::string ToBinary(const PlistValue& v) {
  PlistPtr root(toNode(v));
  if (!root) return std::string();
  char* out = nullptr;
  uint32_t len = 0;
  plist_to_bin(root.get(), &out, &len);
  std::string bytes(out ? out : "", out ? len : 0);
  if (out) plist_to_bin_free(out);
  return bytes;
}

std::string ToXml(const PlistValue& v) {
  PlistPtr root(toNode(v));
  if (!root) return std::string();
  char* out = nullptr;
  uint32_t len = 0;
  plist_to_xml(root.get(), &out, &len);
  std::string bytes(out ? out : "", out ? len : 0);
  if (out) plist_to_xml_free(out);
  return bytes;
}

bool Parse(std::string_view bytes, PlistValue& out) {
  out = PlistValue();
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), uint32_t(bytes.size()), &raw);
  if (!raw) return false;
  PlistPtr root(raw);
  out = fromNode(root.get());
  return !out.IsNull();
}

}  // namespace Plist
