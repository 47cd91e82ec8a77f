/*
 * A single table of column types answers the lookups by key, and its order is the order Keys()
 * returns. Record turns a ColumnState into a plist dictionary, and Load applies such a dictionary
 * onto a state that already holds values, overwriting only what it could read. Both tie the sort
 * order to the columns by position, so Load has to read "columns" before "sortOrder".
 * ColumnWidthModel decides whether a width text is proportional and what number it holds.
 */
#include "windows/results/ColumnPrefs.h"

#include <algorithm>
#include <cmath>

#include "core/Tr.h"
#include "windows/results/ColumnWidthModel.h"

namespace {

// `title` is a function rather than text, so a heading is fetched when ColumnTitle asks for it,
// not when the table is built.
struct TypeInfo {
  const char* key;
  QString (*title)(const QString&);
  const char* defaultWidth;
};

// The Tags heading: every desktop this program runs on has tags.
const TypeInfo kTypes[] = {
    {"name", &Tr::Name, "1*"},
    {"kind", &Tr::Kind, "110"},
    {"modified", &Tr::Date_Modified, "120"},
    {"created", &Tr::Date_Created, "120"},
    {"size", &Tr::Size, "60"},
    {"label", &Tr::Tags, "90"},
    {"parent", &Tr::Enclosing_Folder, "0.7*"},
    {"path", &Tr::Path, "2*"},
};

const TypeInfo* find(const std::string& type) {
  for (const TypeInfo& t : kTypes)
    if (type == t.key) return &t;
  return nullptr;
}

// A stored width as the list may use it: empty when the entry is to be left
// out (a fixed width not above 0), "1*" for a proportional width whose factor
// is no finite number above 0.
QString usableWidth(const QString& stored) {
  // Value gives 0 for text without a leading number, so "*" and "-2*" both become "1*", while a
  // fixed "0" or "abc" comes back empty and drops its entry.
  if (ColumnWidthModel::IsProportional(stored)) {
    const double f = ColumnWidthModel::Value(stored);
    return std::isfinite(f) && f > 0 ? stored : QStringLiteral("1*");
  }
  return ColumnWidthModel::Value(stored) > 0 ? stored : QString();
}

}  // namespace

namespace ColumnTypes {

const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const TypeInfo& t : kTypes) k.push_back(t.key);
    return k;
  }();
  return keys;
}

bool IsListed(const std::string& type) { return find(type) != nullptr; }

QString ColumnTitle(const std::string& type) {
  const TypeInfo* t = find(type);
  return t ? t->title(QString()) : QString();
}

QString DefaultWidth(const std::string& type) {
  const TypeInfo* t = find(type);
  return t ? QString::fromLatin1(t->defaultWidth) : QStringLiteral("*");
}

int DefaultSortDirection(const std::string& type) { return type == "size" ? -1 : 1; }

std::vector<std::string> DefaultTypes() { return {"name", "kind", "modified", "size"}; }

}  // namespace ColumnTypes

namespace ColumnPrefs {

PlistValue Record(const ColumnState& state) {
  PlistValue::Array columns;
  for (const std::string& type : state.contentTypes) {
    PlistValue::Dict c;
    c["type"] = PlistValue(type);
    const QString width = state.WidthOf(type);
    if (ColumnWidthModel::IsProportional(width) || state.userWidths.count(type)) c["width"] = PlistValue(width);
    c["sortDir"] = PlistValue(int64_t(state.SortDirOf(type)));
    columns.emplace_back(std::move(c));
  }
  PlistValue::Dict record;
  record["columns"] = PlistValue(std::move(columns));
  PlistValue::Array order;
  for (const std::string& type : state.sortedColTypeOrder) {
    // Positions index the array written above: with name, kind, modified and size shown, a sort
    // order of size, created is stored as [3], since created has no position.
    auto it = std::find(state.contentTypes.begin(), state.contentTypes.end(), type);
    if (it != state.contentTypes.end()) order.emplace_back(int64_t(it - state.contentTypes.begin()));
  }
  // Without this key Load leaves the state's previous sort order as it is.
  if (!order.empty()) record["sortOrder"] = PlistValue(std::move(order));
  return PlistValue(std::move(record));
}

bool Load(const PlistValue& stored, ColumnState& state) {
  auto hasTypes = [&] { return !state.contentTypes.empty(); };
  const PlistValue::Dict* record = stored.DictPtr();
  if (!record) return hasTypes();  // nothing stored, or not a record

  if (auto c = record->find("columns"); c != record->end()) {
    const PlistValue::Array* entries = c->second.ArrayPtr();
    if (!entries) return hasTypes();  // the types the list had stand
    // Cleared only once the array is known to be usable; a bad third entry later still leaves the
    // first two types in place.
    state.contentTypes.clear();
    for (const PlistValue& e : *entries) {
      if (!e.DictPtr()) return hasTypes();
      const std::string type = e["type"].ToString();
      if (type.empty() || !ColumnTypes::IsListed(type)) continue;
      const QString width = e["width"].ToQString();
      if (!width.isEmpty()) {
        const QString usable = usableWidth(width);
        if (usable.isEmpty()) continue;  // not shown
        // A proportional type keeps a proportional width.
        const QString remembered = state.WidthOf(type);
        // With "0.7*" remembered, a stored "200" is ignored and "0.7*" stays; with "110"
        // remembered, "150" is taken and marked as the user's. A repeated type is compared with
        // what its earlier entry left.
        if (!(ColumnWidthModel::IsProportional(remembered) && !ColumnWidthModel::IsProportional(usable))) {
          state.widthForType[type] = usable;
          if (ColumnWidthModel::IsProportional(usable))
            state.userWidths.erase(type);
          else
            state.userWidths.insert(type);
        }
      }
      const PlistValue& dir = e["sortDir"];
      // Unlike a missing width, a missing direction resets the type to its default instead of
      // keeping the remembered one.
      state.sortDirForType[type] = dir.IsNull() ? ColumnTypes::DefaultSortDirection(type) : int(dir.ToInt());
      state.contentTypes.push_back(type);
    }
  }

  if (auto o = record->find("sortOrder"); o != record->end()) {
    state.sortedColTypeOrder.clear();
    const PlistValue::Array* positions = o->second.ArrayPtr();
    if (!positions) return hasTypes();
    for (const PlistValue& p : *positions) {
      const int64_t pos = p.ToInt(-1);
      if (pos < 0) return hasTypes();
      // The position counts the types kept above, not the stored entries; with three kept, 3 is
      // skipped and reading goes on.
      if (pos < int64_t(state.contentTypes.size())) state.sortedColTypeOrder.push_back(state.contentTypes[size_t(pos)]);
    }
  }
  return hasTypes();
}

}  // namespace ColumnPrefs
