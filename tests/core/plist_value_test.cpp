/*
 * Checks that property-list values survive being written and read back, and that bad data is
 * turned away in both directions. A table of sample values goes through the binary and the XML
 * writer, and one parser reads both forms. Comparison and conversion rules are tested directly on
 * values, since the round trips rely on that same equality. Hand-built byte strings then feed the
 * parser lists the writers would refuse to make; a refused list must leave the output null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/PlistValue.h"

namespace {

struct Case {
  const char* name;
  PlistValue value;
};

// The data sample needs its explicit length of 4 because it starts with a NUL, where a plain C
// string would already end. The "unicode string" literal is split before the "e" because that
// letter is a hex digit and would be taken into the \x9F escape.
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
      {"unicode string", PlistValue("Gr\xC3\xBC\xC3\x9F"
                                    "e \xE2\x80\xA6")},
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
    // Checked in both directions: a date must come back as a date, and no other kind may turn into
    // one.
    EXPECT_EQ(back["v"].kind() == PlistValue::Kind::Date, c.value.kind() == PlistValue::Kind::Date);

    PlistValue fromXml;
    ASSERT_TRUE(Plist::Parse(Plist::ToXml(PlistValue(root)), fromXml));
    if (c.value.kind() == PlistValue::Kind::Date) {
      // XML dates carry whole seconds only.
      EXPECT_NEAR(fromXml["v"].DatePtr()->seconds, c.value.DatePtr()->seconds, 1.0);
    } else if (c.value.kind() == PlistValue::Kind::Real) {
      // XML holds reals as decimal text, so the last digits may differ. The tolerance still
      // catches lost precision: -1e-9 written with six decimals would come back as 0 and miss by
      // 1e-9, a thousand times too much.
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
  // Converted to uint64_t, -1 is exactly this maximum, so a comparison that ignored the sign would
  // call the two equal.
  EXPECT_FALSE(PlistValue(-1) == PlistValue(std::numeric_limits<uint64_t>::max()));
  EXPECT_FALSE(PlistValue(1) == PlistValue(true));  // Booleans are not numbers
  EXPECT_FALSE(PlistValue("1") == PlistValue(1));
  EXPECT_EQ(PlistValue(PlistValue::Array{PlistValue(2)}), PlistValue(PlistValue::Array{PlistValue(2.0)}));
}

TEST(PlistValue, ConversionsInTheMannerOfADynamicValue) {
  EXPECT_TRUE(PlistValue(1).ToBool());
  // The argument is a fallback for a null value only. A stored 0 stays false despite the fallback
  // true, and "abc" below gives 0 and not 7.
  EXPECT_FALSE(PlistValue(0).ToBool(true));
  EXPECT_EQ(PlistValue(true).ToInt(), 1);
  EXPECT_EQ(PlistValue("12").ToInt(), 12);
  EXPECT_EQ(PlistValue("abc").ToInt(7), 0);
  EXPECT_EQ(PlistValue().ToInt(7), 7);
  EXPECT_EQ(PlistValue(-5).ToString(), "-5");
  // This moment lies before 2001, where the date count starts, so it is held as negative seconds.
  const QDateTime t = QDateTime::fromString(QStringLiteral("1984-01-24T12:00:00Z"), Qt::ISODate);
  EXPECT_EQ(PlistValue::FromDateTime(t).ToDateTime(), t);
}

TEST(PlistValue, GarbageIsNotAPropertyList) {
  PlistValue out;
  EXPECT_FALSE(Plist::Parse("", out));
  EXPECT_FALSE(Plist::Parse("not a plist at all", out));
  // The header is right, but two bytes after it cannot hold the 32-byte trailer that ends a binary
  // list.
  EXPECT_FALSE(Plist::Parse(std::string("bplist00\x01\x02", 10), out));
  EXPECT_TRUE(out.IsNull());
}

// Takes the length from the array type, so NUL bytes inside the literal are kept. N - 1 drops the
// terminating NUL, which would otherwise follow the trailer and shift it from the end of the data.
template <size_t N>
std::string bytesOf(const char (&b)[N]) {
  return std::string(b, N - 1);
}

// Damaged lists that once aborted the process inside the property-list
// library or came back as something else. Each must parse to a value or be
// refused, and never end the process.
TEST(PlistValue, HostileListsAreRefusedNotFatal) {
  // {"a\u0000é": "x"}: a UTF-16 key holding U+0000.
  const std::string keyNul = bytesOf(
      "bplist00\xd1\x01\x02\x63\x00\x61\x00\x00\x00\xe9\x51\x78\x08\x0b\x12\x00\x00\x00\x00\x00\x00\x01\x01"
      "\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x14");
  // {"a": "x\u0000é"}: a UTF-16 value holding U+0000.
  const std::string valueNul = bytesOf(
      "bplist00\xd1\x01\x02\x51\x61\x63\x00\x78\x00\x00\x00\xe9\x08\x0b\x0d\x00\x00\x00\x00\x00\x00\x01\x01"
      "\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x14");
  // {"a": "\xff"}: an "ASCII" string that is no UTF-8.
  const std::string latin1 = bytesOf(
      "bplist00\xd1\x01\x02\x51\x61\x51\xff\x08\x0b\x0d\x00\x00\x00\x00\x00\x00\x01\x01"
      "\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0f");
  const std::string xmlHead = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>";
  const std::string xmlKeyNul = xmlHead + std::string("a\0b", 3) + "</key><string>x</string></dict></plist>";
  const std::string xmlValueNul = xmlHead + "a</key><string>" + std::string("x\0b", 3) + "</string></dict></plist>";
  for (const auto& [name, bytes] :
       std::vector<std::pair<std::string, std::string>>{{"key with U+0000", keyNul},
                                                        {"value with U+0000", valueNul},
                                                        {"string not UTF-8", latin1},
                                                        {"XML key with NUL", xmlKeyNul},
                                                        {"XML value with NUL", xmlValueNul}}) {
    SCOPED_TRACE(name);
    // Starts as 1 so that the null check below proves a failed parse clears the output and does
    // not merely leave it alone.
    PlistValue out(1);
    EXPECT_FALSE(Plist::Parse(bytes, out));
    EXPECT_TRUE(out.IsNull());
  }
  // The screen leaves the same lists without the NUL alone.
  std::string keyFine = keyNul;
  // Index 15 is the low byte of the key's second UTF-16 unit. Changing it turns U+0000 into "b"
  // without changing any length, so the list's offsets still hold.
  keyFine[15] = 'b';
  PlistValue out;
  ASSERT_TRUE(Plist::Parse(keyFine, out));
  EXPECT_EQ(out, PlistValue(PlistValue::Dict{{"ab\xC3\xA9", PlistValue("x")}}));
}

TEST(PlistValue, WhatCannotBeReadBackIsNotWritten) {
  // The last two values hide the bad text in a dictionary key and behind a good array element, so
  // the check has to descend into containers and look at keys too. The writers return an empty
  // string, not a partial list.
  for (const PlistValue& v :
       {PlistValue("\xff"), PlistValue(std::string("a\0b", 3)), PlistValue(PlistValue::Dict{{"\xc3", PlistValue(1)}}),
        PlistValue(PlistValue::Array{PlistValue("ok"), PlistValue("\xed\xa0\x80")})}) {
    SCOPED_TRACE(v.DebugString());
    EXPECT_FALSE(Plist::Storable(v));
    EXPECT_EQ(Plist::ToBinary(v), "");
    EXPECT_EQ(Plist::ToXml(v), "");
  }
  EXPECT_TRUE(
      Plist::Storable(PlistValue("Gr\xC3\xBC\xC3\x9F"
                                 "e \xF0\x9F\x98\x80")));
}

TEST(PlistValue, DatesOutsideTheLibrarysRangeComeBackWhole) {
  // {"a": <date>} with the date's 8 bytes replaced: 1e300 and NaN seconds.
  std::string list = bytesOf(
      "bplist00\xd1\x01\x02\x51\x61\x33\x41\xc1\xde\x0c\x40\x00\x00\x00\x08\x0b\x0d\x00\x00\x00\x00\x00\x00"
      "\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x16");
  for (const char* dbl :
       {"\x7e\x37\xe4\x3c\x88\x00\x75\x9c", "\x7f\xf8\x00\x00\x00\x00\x00\x00", "\xfe\x37\xe4\x3c\x88\x00\x75\x9c"}) {
    // The date's 8 bytes start at index 14, and replacing them one for one keeps the offsets
    // valid. The count is passed because the NaN pattern contains zero bytes. The third pattern is
    // the first with its sign bit set, so -1e300.
    list.replace(14, 8, dbl, 8);
    PlistValue out;
    ASSERT_TRUE(Plist::Parse(list, out));
    const PlistValue::Date* d = out["a"].DatePtr();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(std::isfinite(d->seconds));
    EXPECT_EQ(d->seconds, std::floor(d->seconds)) << "a fraction made of an out-of-range date";
  }
}

}  // namespace
