// The catalogue's lists through a translation: "to" and "to application"
// stay one verb even when the translation holds a comma; other lists split.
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
         " \"SearchCriteria.SubjectNames\": \"Nom,,,,,,,,,,,,,,,,,,,-x\"}");
  Tr::SetTranslationsForTesting(QString::fromStdString(t.root()), "xx");
  EXPECT_EQ(BySubject(kLimitAmount)->VerbNames(), std::vector<std::string>{"bis, zu"});
  EXPECT_EQ(BySubject(kIsFolder)->VerbNames(), (std::vector<std::string>{"Ja", "Nein"}));
  EXPECT_EQ(BySubject(kName)->SubjName(), "Nom");
  EXPECT_EQ(BySubject(kSeparator)->SubjName(), "-") << "the separator is '-' whatever the translation holds";
  EXPECT_EQ(BySubject(kFileSize)->SubjName(), "");
  EXPECT_EQ(BySubject(kFileContent)->SubjName(), "") << "a shorter list gives no name, not a crash";
  Tr::SetTranslationsForTesting(QString(), QString());
}
