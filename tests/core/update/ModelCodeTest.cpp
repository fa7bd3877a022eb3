/*
 * Pins down how two model characters become a number and how a number becomes the name shown.
 * Neither step rejects odd input: strange characters and negative codes simply pass through.
 */
#include <gtest/gtest.h>

#include "core/protocol/ModelName.h"
#include "core/update/ModelCode.h"

namespace {

TEST(DecodeModelCode, FollowsTheCountingRuleWithoutValidation) {
  struct Case {
    const char* chars;
    std::int32_t code;
  };
  // The first character counts tens: A is 0x41 - 0x37 = 10, giving 100, while a space is 0x20 -
  // 0x30 = -16, giving -160.
  const Case cases[] = {{"60", 60},  {"09", 9},   {"A0", 100},  {"A5", 105}, {":0", 100},
                        {"Z9", 359}, {"a0", 420}, {" 0", -160}, {"/9", -1},  {"00", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeModelCode(static_cast<std::uint8_t>(c.chars[0]),
                              static_cast<std::uint8_t>(c.chars[1])),
              c.code)
        << c.chars;
  }
  EXPECT_EQ(DecodeModelCode(0xFF, '0'), (0xFF - 0x37) * 10) << "high bytes count as letters";
}

TEST(ModelName, ShowsRefinedModel60CodesAsKav60) {
  EXPECT_EQ(ModelName(60), "KAV60");
  EXPECT_EQ(ModelName(64), "KAV60");
  EXPECT_EQ(ModelName(69), "KAV60");
  EXPECT_EQ(ModelName(50), "KAV50");
  EXPECT_EQ(ModelName(100), "KAV100");
  EXPECT_EQ(ModelName(0), "KAV0");
  EXPECT_EQ(ModelName(-160), "KAV-160");
}

}  // namespace
