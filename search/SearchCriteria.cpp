/*
 * Holds the tables behind a search's subjects, verbs and labels, and builds the item catalogue
 * from them. Comma-separated texts pass through SplitList, and the place of a name in its list
 * becomes its subject or verb number. AllChoices() creates the Items on its first call and hands
 * out copies of the pointer list, which BySubject() searches. Label lookups go through two fixed
 * tables that are inverses of each other, while WhichInfoOfSubject() maps a subject to catalog
 * bits without touching the catalogue.
 */
#include "search/SearchCriteria.h"

#include <array>
#include <mutex>
#include <stdexcept>

#include "search/SearchSpec.h"
#include "search/SpecText.h"
#include "platform/Tags.h"

namespace SearchCriteria {

namespace {

// Narrows the half-open range b..e from both ends. The second loop stops at b, so blank text gives
// an empty string. The result is a copy and does not depend on the viewed text.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// Label number by menu position and menu position by label number.
constexpr std::array<int32_t, 8> kLabelMenuOrder{0, 6, 7, 5, 2, 4, 3, 1};
// Inverse of the table above, so both must change together: position 1 holds label 6 (red), and
// entry 6 here is 1.
constexpr std::array<int32_t, 8> kLabelMenuIndex{0, 7, 4, 6, 5, 3, 1, 2};

// The eight Finder labels by label number: name and colour (0xRRGGBB).
struct LabelDef {
  const char* key;
  const char* name;
  uint32_t color;
};
// The row index is the label number, so rows cannot be rearranged to suit the menu;
// kLabelMenuOrder does that.
constexpr std::array<LabelDef, 8> kLabels{{
    {"SearchCriteria.LabelNone", "None", 0x000000},
    {"SearchCriteria.LabelGray", "Gray", 0xA8A8A8},
    {"SearchCriteria.LabelGreen", "Green", 0x63D24F},
    {"SearchCriteria.LabelPurple", "Purple", 0xC88CDB},
    {"SearchCriteria.LabelBlue", "Blue", 0x5CA3FF},
    {"SearchCriteria.LabelYellow", "Yellow", 0xFCE434},
    {"SearchCriteria.LabelRed", "Red", 0xFF5F57},
    {"SearchCriteria.LabelOrange", "Orange", 0xFFAA33},
}};

std::mutex gBuildLock;
// Read and written only with gBuildLock held.
std::vector<const Item*>* gChoices = nullptr;  // built once, never freed

}  // namespace

// Gives at least one part, even for an empty list. "a, b," becomes "a", "b" and "". Dropping empty
// parts would shift the later names to wrong numbers.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    out.push_back(
        trim(std::string_view(list).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// A translation must keep the number and order of the entries and use no comma inside a name. The
// "-" fills place 19, so that "Limit Folder Depth" stays at 20.
std::string SubjectNames(const std::string& lang) {
  return SpecText::Localized(
      "SearchCriteria.SubjectNames",
      "Name,File Type Code,Creator Code,Creation Date,Modification Date,Label,File Size,Kind,Is a Folder,Is a "
      "Symbolic Link,Owner ID,Group ID,Negate conditions,Case Sensitive Names,Package Contents,Invisible Items,Trashed "
      "Contents,Limit Amount,Pass Results,-,Limit Folder Depth,Resource Size,Path,Folder Names,File "
      "Content,Case Sensitive Content",
      lang);
}
// "contains" stands last because its verb number is 9; the Item constructor moves it to the top of
// the pop-up through mVerbOrder.
std::string VerbTextualNames(const std::string& lang) {
  return SpecText::Localized("SearchCriteria.VerbTextualNames",
                             "contains exactly,equals,begins with,ends in,does not contain,contains "
                             "words,matches pattern,contains either of,ends in either of,contains",
                             lang);
}
std::string VerbNumericNames(const std::string& lang) {
  return SpecText::Localized("SearchCriteria.VerbNumericNames", "is less than,is greater than,equals", lang);
}
// "Yes" comes first, so verb 0 means yes and 1 means no, the reverse of a C++ bool.
std::string VerbBoolNames(const std::string& lang) {
  return SpecText::Localized("SearchCriteria.VerbBoolNames", "Yes,No", lang);
}
std::string VerbDateNames(const std::string& lang) {
  return SpecText::Localized("SearchCriteria.VerbDateNames",
                             "is exactly,is on or after,is on or before,is within the past,is today,is yesterday",
                             lang);
}
std::string VerbEqualsNames(const std::string& lang) {
  return SpecText::Localized("SearchCriteria.VerbEqualsNames", "equals", lang);
}
std::string VerbIncludeNames(const std::string& lang) {
  return SpecText::Localized("SearchCriteria.VerbIncludeNames", "are shown,are not shown,are exclusively shown", lang);
}
std::string VerbToName(const std::string& lang) { return SpecText::Localized("SearchCriteria.VerbToName", "to", lang); }
std::string VerbToAppName(const std::string& lang) {
  return SpecText::Localized("SearchCriteria.VerbToAppName", "to application", lang);
}
std::string VerbFileContentNames(const std::string& lang) {
  return SpecText::Localized("SearchCriteria.VerbFileContentNames", "contains text", lang);
}

// Names are looked up here and stored, so a catalogue item keeps the texts it got when the
// catalogue was built. A type without a case leaves the verbs empty and the numbers at their zero
// defaults.
Item::Item(Subjects subj, Types type) : mSubj(subj), mType(type) {
  std::vector<std::string> names = SplitList(SubjectNames());
  // A subject number outside the list leaves the name empty. The sign is tested before the cast,
  // which would turn -1 into a huge index.
  if (subj >= 0 && size_t(subj) < names.size()) mSubjName = names[size_t(subj)];
  switch (type) {
    case kTypeText:
      mVerbs = SplitList(VerbTextualNames());
      mObjType = kObjText;
      // Pop-up place 0 shows verb 9, place 1 shows verb 0, and so on. A new verb needs an entry
      // here as well as in the text list.
      mVerbOrder = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8};
      mDefaultVerbIdx = 9;
      break;
    case kTypeSize:
      mVerbs = SplitList(VerbNumericNames());
      mObjType = kObjText;
      break;
    case kTypeYesNo:
      mVerbs = SplitList(VerbBoolNames());
      mObjType = kObjNone;
      break;
    case kTypeLabel:
      mVerbs = SplitList(VerbEqualsNames());
      mObjType = kObjLabel;
      break;
    case kTypeDate:
      mVerbs = SplitList(VerbDateNames());
      mObjType = kObjDate;
      // Entry 3 of the date verbs, "is within the past".
      mDefaultVerbIdx = 3;
      break;
    case kTypeCode:
      mVerbs = SplitList(VerbEqualsNames());
      mObjType = kObjText;
      break;
    case kTypeShowOption:
      mVerbs = SplitList(VerbIncludeNames());
      mObjType = kObjNone;
      // Entry 1, "are not shown".
      mDefaultVerbIdx = 1;
      break;
    case kTypeLimit:
      mVerbs = {trim(VerbToName())};  // one verb, commas and all
      mObjType = kObjText;
      break;
    case kTypePassResults:
      mVerbs = {trim(VerbToAppName())};
      mObjType = kObjFileItem;
      break;
    case kTypeFileContent:
      mVerbs = SplitList(VerbFileContentNames());
      mObjType = kObjText;
      break;
    case kTypeSeparator:
      // Verbs stay empty and mObjType stays 0, which equals kObjText, so a separator must be
      // recognised by its type or subject, not by its object type.
      mSubjName.assign(1, '-');  // (not = "-": GCC 12 warns wrongly on that form)
      break;
    default: break;
  }
}

// The lock covers the build and the copying of the list for the caller. Callers may change their
// copy, but the items in it are shared.
std::vector<const Item*> AllChoices() {
  std::lock_guard<std::mutex> lock(gBuildLock);
  if (!gChoices) {
    // Pairs of subject and value type in menu order. Each subject from 0 to 25 appears once,
    // except 7 (Kind).
    static const std::array<std::pair<Subjects, Types>, 25> kOrder{{
        {0, 0},  {4, 4},  {3, 4},  {6, 1},  {21, 1}, {5, 3},  {8, 2},   {9, 2},  {13, 2},
        {25, 2}, {1, 5},  {2, 5},  {10, 5}, {11, 5}, {22, 0}, {23, 0},  {12, 2}, {19, 11},
        {15, 7}, {14, 7}, {16, 7}, {20, 8}, {17, 8}, {18, 9}, {24, 10},
    }};
    auto* list = new std::vector<const Item*>;
    for (const auto& [s, t] : kOrder) {
      auto* item = new Item(s, t);
      // Set before the list is published, because afterwards the items are reachable only as
      // const.
      if (s == 12 || s == 21 || s == 1 || s == 2 || s == 10 || s == 11) item->IsExpertOption = true;
      list->push_back(item);
    }
    // Published last: if building throws, gChoices is still null and the next call starts again.
    gChoices = list;
  }
  return *gChoices;
}

// Each call copies the pointer list and scans it, so keep the result rather than call this for
// each file tested.
const Item* BySubject(Subjects subj) {
  for (const Item* item : AllChoices())
    if (item->Subject() == subj) return item;
  return nullptr;
}

// Walks menu positions and goes through the label number to the definition: position 1 gives label
// 6, hence "Red", 0xFF5F57 and label 6. Names are looked up anew on each call, unlike those of the
// catalogue items.
std::vector<LabelEntry> LabelNamesIndexesAndColors() {
  std::vector<LabelEntry> out;
  for (int32_t pos = 0; pos < 8; ++pos) {
    const LabelDef& def = kLabels[size_t(kLabelMenuOrder[size_t(pos)])];
    out.push_back({SpecText::Localized(def.key, def.name, {}), def.color, kLabelMenuOrder[size_t(pos)]});
  }
  return out;
}

int32_t IndexOfLabel(int32_t label) {
  if (label < 0 || label > 7) throw std::out_of_range("IndexOfLabel: label out of range");
  return kLabelMenuIndex[size_t(label)];
}

int32_t LabelAtMenuPosition(int32_t position) {
  if (position < 0 || position > 7) throw std::out_of_range("LabelAtMenuPosition: out of range");
  return kLabelMenuOrder[size_t(position)];
}

int32_t LabelOfTagName(const std::string& tag) { return Platform::Tags::LabelOfName(tag); }

// Bits can be combined with OR across criteria. File size gives 0x4000 | 0x2 = 0x4002, while a
// name test gives 0 because it needs no catalog information.
uint32_t WhichInfoOfSubject(Subjects subj) {
  switch (subj) {
    case kName: return 0;
    case kModificationDate: return CatInfo::kContentModDate;
    case kCreationDate: return CatInfo::kCreateDate;
    case kFileSize:
    case kFileContent: return CatInfo::kDataSizes | CatInfo::kNodeFlags;
    case kResourceSize: return CatInfo::kRsrcSizes;
    case kIsFolder: return CatInfo::kNodeFlags;
    case kIsAlias:
    case kLabel:
    case kFileTypeCode:
    case kCreatorCode: return CatInfo::kFinderInfo;
    case kOwnerID:
    case kGroupID: return CatInfo::kPermissions;
    case kPath:
    case kFolderNames: return CatInfo::kParentDirID;
    case kCaseSensitiveNames:
    case kCaseSensitiveContent: return 0;
    // Kind, the option subjects and unknown numbers land here and request everything, so a new
    // subject without a case costs extra reading but lacks no data.
    default: return CatInfo::kAll;
  }
}

uint32_t WhichInfo(const SearchSpec& spec) { return WhichInfoOfSubject(spec.subj); }

}  // namespace SearchCriteria
