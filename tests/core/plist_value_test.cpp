#include <gtest/gtest.h>

#include <limits>

#include "core/PlistValue.h"

namespace {

struct Case {
  const char* name;
  PlistValue value;
};

std::vector<Case> everyKind() {
  PlistValue::Dict nested{{"inner", PlistValue(PlistValue::Array{PlistValue(1), PlistValue("x")})}};
  return {
      {"true", PlistValue(true)},
      {"false", PlistValue(false)},
      {"zero", PlistValue(0)},
      {"small", PlistValue(42)},
      {"minus one", PlistValue(-1)},
      {"int32 min", PlistValue(std::numeric_limits<int32_t>::min())},
      {"int64 min", PlistValue(std::numeric_limits<int64_t>::min())},
      {"int64 max", PlistValue(std::numeric_limits<int64_t>::max())},
      {"real", PlistValue(3.25)},
      {"negative real", PlistValue(-1e-9)},
      {"string", PlistValue("Zelvane")},
      {"unicode string", PlistValue("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\xA6")},
      {"empty string", PlistValue("")},
      {"data", PlistValue::FromBytes(std::string("\x00\x01\xFFz", 4))},
      {"date 2001", PlistValue(PlistValue::Date{0})},
      {"date now-ish", PlistValue(PlistValue::Date{787654321.5})},
      {"date 1970", PlistValue(PlistValue::Date{-978307200})},
      {"date 1999 with fraction", PlistValue(PlistValue::Date{-31536000.25})},
      {"array", PlistValue(PlistValue::Array{PlistValue(1), PlistValue(-2), PlistValue("three")})},
      {"empty array", PlistValue(PlistValue::Array{})},
      {"dict", PlistValue(nested)},
      {"empty dict", PlistValue(PlistValue::Dict{})},
  };
}

TEST(PlistValue, EveryKindRoundTripsThroughBinaryAndXml) {
  for (const Case& c : everyKind()) {
    SCOPED_TRACE(c.name);
    PlistValue::Dict root{{"v", c.value}};
    const std::string bin = Plist::ToBinary(PlistValue(root));
    ASSERT_EQ(bin.substr(0, 8), "bplist00");
    PlistValue back;
    ASSERT_TRUE(Plist::Parse(bin, back));
    EXPECT_EQ(back["v"], c.value) << back["v"].DebugString() << " vs " << c.value.DebugString();
    EXPECT_EQ(back["v"].kind() == PlistValue::Kind::Date, c.value.kind() == PlistValue::Kind::Date);

    PlistValue fromXml;
    ASSERT_TRUE(Plist::Parse(Plist::ToXml(PlistValue(root)), fromXml));
    if (c.value.kind() == PlistValue::Kind::Date) {
      // XML dates carry whole seconds only.
      EXPECT_NEAR(fromXml["v"].DatePtr()->seconds, c.value.DatePtr()->seconds, 1.0);
    } else if (c.value.kind() == PlistValue::Kind::Real) {
      EXPECT_NEAR(fromXml["v"].ToReal(), c.value.ToReal(), 1e-12);
    } else {
      EXPECT_EQ(fromXml["v"], c.value) << fromXml["v"].DebugString();
    }
  }
}

TEST(PlistValue, NumbersCompareByValueWhateverTheirKind) {
  EXPECT_EQ(PlistValue(1), PlistValue(uint64_t(1)));
  EXPECT_EQ(PlistValue(1), PlistValue(1.0));
  EXPECT_FALSE(PlistValue(1) == PlistValue(1.5));
  EXPECT_FALSE(PlistValue(-1) == PlistValue(std::numeric_limits<uint64_t>::max()));
  EXPECT_FALSE(PlistValue(1) == PlistValue(true));  // Booleans are not numbers
  EXPECT_FALSE(PlistValue("1") == PlistValue(1));
  EXPECT_EQ(PlistValue(PlistValue::Array{PlistValue(2)}), PlistValue(PlistValue::Array{PlistValue(2.0)}));
}

TEST(PlistValue, ConversionsInTheMannerOfADynamicValue) {
  EXPECT_TRUE(PlistValue(1).ToBool());
  EXPECT_FALSE(PlistValue(0).ToBool(true));
  EXPECT_EQ(PlistValue(true).ToInt(), 1);
  EXPECT_EQ(PlistValue("12").ToInt(), 12);
  EXPECT_EQ(PlistValue("abc").ToInt(7), 0);
  EXPECT_EQ(PlistValue().ToInt(7), 7);
  EXPECT_EQ(PlistValue(-5).ToString(), "-5");
  const QDateTime t = QDateTime::fromString(QStringLiteral("1984-01-24T12:00:00Z"), Qt::ISODate);
  EXPECT_EQ(PlistValue::FromDateTime(t).ToDateTime(), t);
}

TEST(PlistValue, GarbageIsNotAPropertyList) {
  PlistValue out;
  EXPECT_FALSE(Plist::Parse("", out));
  EXPECT_FALSE(Plist::Parse("not a plist at all", out));
  EXPECT_FALSE(Plist::Parse(std::string("bplist00\x01\x02", 10), out));
  EXPECT_TRUE(out.IsNull());
}

}  // namespace
