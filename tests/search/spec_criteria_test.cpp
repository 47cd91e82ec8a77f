// The criteria catalogue: its fixed order, verb lists, defaults, expert
// subjects, labels and the catalog information each subject needs.
#include <gtest/gtest.h>

#include "search/SearchCriteria.h"
#include "search/SearchSpec.h"

using namespace SearchCriteria;

// Each subject number has a fixed place here. The numbers run from 0 to 25 with 7 left out, which
// gives the 25 items.
TEST(SpecCatalogue, HoldsTwentyFiveItemsInMenuOrder) {
  const std::vector<Subjects> expected{0,  4,  3,  6,  21, 5,  8,  9,  13, 25, 1,  2, 10,
                                       11, 22, 23, 12, 19, 15, 14, 16, 20, 17, 18, 24};
  auto a = AllChoices();
  auto b = AllChoices();
  // The loop indexes expected by a's size, so a longer catalogue has to stop the test here before
  // it reads past the 25 expected entries.
  ASSERT_EQ(a.size(), 25u);
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i]->Subject(), expected[i]);
    EXPECT_EQ(a[i], b[i]) << "the same item objects on every call";
  }
  EXPECT_NE(&a, &b);
}

// The probes sit at the gap (7) and just outside both ends of the range (-1 and 26), where the
// lookup returns null instead of throwing. Subject 19 is a real item although it is only a
// separator, so code that walks the catalogue must cope with an item that has no verbs.
TEST(SpecCatalogue, BySubject) {
  EXPECT_EQ(BySubject(7), nullptr);
  EXPECT_EQ(BySubject(-1), nullptr);
  EXPECT_EQ(BySubject(26), nullptr);
  const Item* sep = BySubject(19);
  ASSERT_NE(sep, nullptr);
  EXPECT_EQ(sep->SubjName(), "-");
  EXPECT_TRUE(sep->VerbNames().empty());
  EXPECT_EQ(BySubject(6)->SubjName(), "File Size");
  EXPECT_EQ(BySubject(25)->SubjName(), "Case Sensitive Content");
}

// Walking the whole catalogue catches an item that gains the flag as well as one that loses it.
TEST(SpecCatalogue, ExpertSubjectsAreExactlyTheSix) {
  for (const Item* item : AllChoices()) {
    SCOPED_TRACE(item->Subject());
    Subjects s = item->Subject();
    bool expert = s == 12 || s == 21 || s == 1 || s == 2 || s == 10 || s == 11;
    EXPECT_EQ(item->IsExpertOption, expert);
  }
}

TEST(SpecCatalogue, VerbsOrderAndDefaults) {
  const Item* name = BySubject(0);
  std::vector<std::string> shown;
  // VerbOrder holds indexes into VerbNames, so the order on screen can change without renumbering
  // the verbs.
  for (int32_t v : name->VerbOrder()) shown.push_back(name->VerbNames()[size_t(v)]);
  EXPECT_EQ(shown, (std::vector<std::string>{"contains", "contains exactly", "equals", "begins with", "ends in",
                                             "does not contain", "contains words", "matches pattern",
                                             "contains either of", "ends in either of"}));
  EXPECT_EQ(name->DefaultVerbIdx(), 9);
  for (const Item* item : AllChoices()) {
    SCOPED_TRACE(item->SubjName());
    // The default depends on the item's type alone. For a date item such as subject 4, index 3 is
    // "is within the past".
    int expected = item->Type() == kTypeText         ? 9
                   : item->Type() == kTypeDate       ? 3
                   : item->Type() == kTypeShowOption ? 1
                                                     : 0;
    EXPECT_EQ(item->DefaultVerbIdx(), expected);
    // An empty order is the rule for types other than text; code that shows verbs must not take it
    // to mean that there are none.
    if (item->Type() != kTypeText) {
      EXPECT_TRUE(item->VerbOrder().empty());
    }
  }
  EXPECT_EQ(BySubject(4)->VerbNames()[3], "is within the past");
  EXPECT_EQ(BySubject(15)->VerbNames(),
            (std::vector<std::string>{"are shown", "are not shown", "are exclusively shown"}));
  EXPECT_EQ(BySubject(17)->VerbNames(), std::vector<std::string>{"to"});
  EXPECT_EQ(BySubject(18)->VerbNames(), std::vector<std::string>{"to application"});
  EXPECT_EQ(BySubject(24)->VerbNames(), std::vector<std::string>{"contains text"});
  EXPECT_EQ(BySubject(18)->ObjType(), kObjFileItem);
  EXPECT_EQ(BySubject(5)->ObjType(), kObjLabel);
  EXPECT_EQ(BySubject(3)->ObjType(), kObjDate);
  EXPECT_EQ(BySubject(8)->ObjType(), kObjNone);
}

// Three commas give four parts. The empty third part stays, so later parts keep their positions.
TEST(SpecCatalogue, SplitListKeepsEmptyPartsAndTrims) {
  EXPECT_EQ(SplitList(" a , b,,c "), (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST(SpecCatalogue, Labels) {
  auto labels = LabelNamesIndexesAndColors();
  ASSERT_EQ(labels.size(), 8u);
  // Label numbers by position in the list: position 1 holds label 6 (Red) and position 7 holds
  // label 1 (Gray). IndexOfLabel is the inverse of this table.
  const std::vector<int32_t> order{0, 6, 7, 5, 2, 4, 3, 1};
  const std::vector<std::string> names{"None", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(labels[i].label, order[i]);
    EXPECT_EQ(labels[i].name, names[i]);
    EXPECT_EQ(IndexOfLabel(labels[i].label), int32_t(i));
  }
  EXPECT_EQ(IndexOfLabel(0), 0);
  EXPECT_EQ(IndexOfLabel(6), 1);
  EXPECT_EQ(IndexOfLabel(1), 7);
  // Label numbers end at 7. Outside 0 to 7 the lookup throws, whereas an unknown tag name below
  // yields -1.
  EXPECT_THROW(IndexOfLabel(8), std::out_of_range);
  EXPECT_THROW(IndexOfLabel(-1), std::out_of_range);
  EXPECT_EQ(LabelOfTagName("red"), 6);
  EXPECT_EQ(LabelOfTagName("Gray"), 1);
  EXPECT_EQ(LabelOfTagName("Reds"), -1);
}

TEST(SpecCatalogue, WhichInfo) {
  struct Case {
    Subjects subj;
    uint32_t bits;
  };
  // Masks are compared whole, so a surplus bit fails just as a lacking one does. Mask 0x3DDFF
  // contains the bits of all the other masks in the table. Subject 7 gets it too, although
  // BySubject has no item for it.
  const Case cases[] = {{0, 0},     {4, 0x40},  {3, 0x20},  {6, 0x4002},   {24, 0x4002}, {21, 0x8000},  {8, 0x2},
                        {9, 0x800}, {5, 0x800}, {1, 0x800}, {2, 0x800},    {10, 0x400},  {11, 0x400},   {22, 0x8},
                        {23, 0x8},  {13, 0},    {25, 0},    {12, 0x3DDFF}, {7, 0x3DDFF}, {15, 0x3DDFF}, {17, 0x3DDFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subj);
    SearchSpec s(c.subj, 0, std::string());
    EXPECT_EQ(WhichInfo(s), c.bits);
  }
}
