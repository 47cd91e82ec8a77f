// The catalogue's lists through a translation: "to" and "to application"
// stay one verb even when the translation holds a comma; other lists split;
// a list of another length than the English one (a translation made for
// another version) gives way to the English list.
// (A process builds its catalogue once, so this runs in an executable of its own.)
#include <gtest/gtest.h>

#include <QDir>
#include <fstream>

#include "core/Tr.h"
#include "search/SearchCriteria.h"
#include "zvtest/TempTree.h"

using namespace SearchCriteria;

TEST(SpecTranslation, ListsFollowTheTranslation) {
  zvtest::TempTree t;
  t.text("xx.json",
         "{\"SearchCriteria.VerbToName\": \"bis, zu\", \"SearchCriteria.VerbBoolNames\": \" Ja , Nein \","
         " \"SearchCriteria.SubjectNames\": \"Nom,,,,,,,,,,,,,,,,,,,-x\","
         " \"SearchCriteria.VerbTextualNames\": \"enth\u00e4lt genau,ist gleich\","
         " \"SearchCriteria.VerbDateNames\": \"ist genau,ist ab,ist bis,ist in den letzten,ist heute,ist gestern,x\"}");
  Tr::SetTranslationsForTesting(QString::fromStdString(t.root()), "xx");
  EXPECT_EQ(BySubject(kLimitAmount)->VerbNames(), std::vector<std::string>{"bis, zu"});
  EXPECT_EQ(BySubject(kIsFolder)->VerbNames(), (std::vector<std::string>{"Ja", "Nein"}));
  EXPECT_EQ(BySubject(kName)->SubjName(), "Name") << "a shorter list with blank names is not taken";
  EXPECT_EQ(BySubject(kFileContent)->SubjName(), "File Content");
  EXPECT_EQ(BySubject(kSeparator)->SubjName(), "-") << "the separator is '-' whatever the translation holds";
  EXPECT_EQ(BySubject(kName)->VerbNames(), SplitList(VerbTextualNames("en"))) << "two verbs of ten";
  EXPECT_EQ(BySubject(kModificationDate)->VerbNames(), SplitList(VerbDateNames("en"))) << "seven verbs of six";
  // Every item's verb order and default verb name one of its verbs.
  for (const Item* item : AllChoices()) {
    SCOPED_TRACE(item->SubjName());
    for (int32_t v : item->VerbOrder()) EXPECT_LT(size_t(v), item->VerbNames().size());
    if (!item->VerbNames().empty()) EXPECT_LT(size_t(item->DefaultVerbIdx()), item->VerbNames().size());
  }
  Tr::SetTranslationsForTesting(QString(), QString());
}
