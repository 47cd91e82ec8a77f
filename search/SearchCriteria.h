#pragma once
// The fixed vocabulary of a search: which subjects a criterion can be about,
// the verbs each subject offers, the kind of object it takes, the order in
// which the find window offers them, which subjects are for expert mode,
// the eight Finder labels and the catalog information each subject's item
// test needs.
//
// Subject and verb numbers are stored in saved searches, so both numberings
// below are fixed for ever; the menu order and the texts are not stored.
//
// Threads: the catalogue is built once, under a lock, by the first call of
// AllChoices()/BySubject() from any thread; afterwards every thread only
// reads it. Items are never freed, so an Item pointer stays valid for the
// life of the process and may be compared by identity.
#include <cstdint>
#include <string>
#include <vector>

class SearchSpec;

namespace SearchCriteria {

/// Subject numbers (index of the subject's name in SubjectNames()).
using Subjects = int32_t;
enum Subject : int32_t {
  kName = 0,
  kFileTypeCode = 1,
  kCreatorCode = 2,
  kCreationDate = 3,
  kModificationDate = 4,
  kLabel = 5,
  kFileSize = 6,
  kKind = 7,  ///< has a name but no catalogue item; never offered
  kIsFolder = 8,
  kIsAlias = 9,
  kOwnerID = 10,
  kGroupID = 11,
  kNegate = 12,
  kCaseSensitiveNames = 13,
  kPackageContents = 14,
  kInvisibleItems = 15,
  kTrashedContents = 16,
  kLimitAmount = 17,
  kPassResults = 18,
  kSeparator = 19,
  kLimitFolderDepth = 20,
  kResourceSize = 21,
  kPath = 22,
  kFolderNames = 23,
  kFileContent = 24,
  kCaseSensitiveContent = 25,
};

/// Value types of catalogue items (decide verb list, object type, default verb).
using Types = int32_t;
enum Type : int32_t {
  kTypeText = 0,
  kTypeSize = 1,
  kTypeYesNo = 2,
  kTypeLabel = 3,
  kTypeDate = 4,
  kTypeCode = 5,
  kTypeShowOption = 7,
  kTypeLimit = 8,
  kTypePassResults = 9,
  kTypeFileContent = 10,
  kTypeSeparator = 11,
};

/// Object types: what a criterion's object value is.
using ObjTypes = int32_t;
enum ObjType : int32_t {
  kObjText = 0,
  kObjDate = 1,  ///< a date, or a relative-date text ("-" unit "#" amount)
  kObjNone = 2,
  kObjLabel = 3,
  kObjFileItem = 4,  ///< the application that receives the results (a path)
};

/// Textual verbs (subjects 0, 22, 23).
enum TextVerb : int32_t {
  kContainsExactly = 0,
  kEquals = 1,
  kBeginsWith = 2,
  kEndsIn = 3,
  kDoesNotContain = 4,
  kContainsWords = 5,
  kMatchesPattern = 6,
  kContainsEitherOf = 7,
  kEndsInEitherOf = 8,
  kContains = 9,
};
/// Numeric verbs (sizes).
enum NumericVerb : int32_t { kLessThan = 0, kGreaterThan = 1, kNumEquals = 2 };
/// Yes/no verbs.
enum BoolVerb : int32_t { kYes = 0, kNo = 1 };
/// Date verbs.
enum DateVerb : int32_t {
  kIsExactly = 0,
  kOnOrAfter = 1,
  kOnOrBefore = 2,
  kWithinPast = 3,
  kIsToday = 4,
  kIsYesterday = 5,
};

/// Show verbs of the three show-or-hide subjects (kept by SearchOptions).
using VerbInclude = int32_t;
enum Include : int32_t { kShown = 0, kNotShown = 1, kExclusivelyShown = 2 };

/// One catalogue entry. Made only by the catalogue; immutable afterwards.
class Item {
 public:
  Item(Subjects subj, Types type);  ///< fills the item from its subject and value type

  const std::string& SubjName() const { return mSubjName; }
  Subjects Subject() const { return mSubj; }
  /// Verb names, index = verb number; empty for the separator.
  const std::vector<std::string>& VerbNames() const { return mVerbs; }
  ObjTypes ObjType() const { return mObjType; }
  Types Type() const { return mType; }
  /// Verb numbers in pop-up order; empty means verb-number order.
  const std::vector<int32_t>& VerbOrder() const { return mVerbOrder; }
  int32_t DefaultVerbIdx() const { return mDefaultVerbIdx; }
  /// Offered only in expert mode ("Mode.Expert"), with Option held, or when the row has it.
  bool IsExpertOption = false;

 private:
  Subjects mSubj = 0;
  Types mType = 0;
  std::string mSubjName;
  std::vector<std::string> mVerbs;
  ObjTypes mObjType = 0;
  std::vector<int32_t> mVerbOrder;
  int32_t mDefaultVerbIdx = 0;
};

/// The catalogue's 25 items in menu order (a new list of the same item objects each call).
std::vector<const Item*> AllChoices();
/// The item of a subject, nullptr for 7 "Kind" and numbers outside 0..25.
const Item* BySubject(Subjects subj);

/// The localised comma-separated lists (language "" = the user's language).
std::string SubjectNames(const std::string& lang = {});
std::string VerbTextualNames(const std::string& lang = {});
std::string VerbNumericNames(const std::string& lang = {});
std::string VerbBoolNames(const std::string& lang = {});
std::string VerbDateNames(const std::string& lang = {});
std::string VerbEqualsNames(const std::string& lang = {});
std::string VerbIncludeNames(const std::string& lang = {});
std::string VerbToName(const std::string& lang = {});
std::string VerbToAppName(const std::string& lang = {});
std::string VerbFileContentNames(const std::string& lang = {});

/// Splits a list at "," and trims each part; empty parts stay.
std::vector<std::string> SplitList(const std::string& list);

/// One label of the label menu.
struct LabelEntry {
  std::string name;    ///< "Red", "Orange", ... ("None" for label 0)
  uint32_t color = 0;  ///< 0xRRGGBB
  int32_t label = 0;   ///< Finder label index: 0 none, 1 gray, 2 green, 3 purple, 4 blue, 5 yellow, 6 red, 7 orange
};
/// The eight labels in menu order: none, red, orange, yellow, green, blue, purple, gray.
std::vector<LabelEntry> LabelNamesIndexesAndColors();
/// Menu position (0..7) of a label number 0..7; throws std::out_of_range otherwise.
int32_t IndexOfLabel(int32_t label);
/// Label number at a menu position 0..7; throws std::out_of_range otherwise.
int32_t LabelAtMenuPosition(int32_t position);
/// The label number of a tag name ("Red" -> 6), -1 when the name is no label colour.
/// Compared without regard to case.
int32_t LabelOfTagName(const std::string& tag);

/// Catalog-information bits (File Manager bitmap) the subject's item test needs.
namespace CatInfo {
inline constexpr uint32_t kNodeFlags = 0x2;
inline constexpr uint32_t kParentDirID = 0x8;
inline constexpr uint32_t kCreateDate = 0x20;
inline constexpr uint32_t kContentModDate = 0x40;
inline constexpr uint32_t kPermissions = 0x400;
inline constexpr uint32_t kFinderInfo = 0x800;
inline constexpr uint32_t kDataSizes = 0x4000;
inline constexpr uint32_t kRsrcSizes = 0x8000;
inline constexpr uint32_t kAll = 0x3DDFF;
}  // namespace CatInfo

/// The catalog-information bits the item test of the criterion's subject needs.
uint32_t WhichInfo(const SearchSpec& spec);
/// The same by subject number.
uint32_t WhichInfoOfSubject(Subjects subj);

}  // namespace SearchCriteria
