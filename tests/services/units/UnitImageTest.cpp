// A unit's own copy of a job's image: its serial in the place the job names, nothing else
// changed.

#include "services/units/UnitImage.h"

#include <gtest/gtest.h>

#include "tests/support/IsOk.h"

namespace {

// A header of 16 bytes and a body of 8, every byte its own.
std::vector<std::uint8_t> File() {
  // The bytes run from 0xa0 to 0xb7, with the body starting at 0xb0. None of them is a zero, a
  // space or ASCII, so a serial or padding written in the wrong place shows up.
  std::vector<std::uint8_t> file(24);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(0xa0 + i);
  return file;
}

// The body must not be longer than 8 bytes, or the copy would run past the end of the file.
std::vector<std::uint8_t> WithBody(const std::string& body) {
  std::vector<std::uint8_t> file = File();
  std::copy(body.begin(), body.end(), file.begin() + 16);
  return file;
}

TEST(UnitImageTest, TheSerialAndItsPaddingFillThePlaceAndNothingElseChanges) {
  // The body as it is before any serial, from which the cases cut the parts that must stay.
  const std::string untouched(reinterpret_cast<const char*>(File().data()) + 16, 8);
  const struct {
    const char* what;
    // Offset, length and padding, the offset counted from the start of the body and not of the
    // file. With {2, 4} and "AB", body bytes 2 and 3 take the serial, 4 and 5 the padding, and 0,
    // 1, 6 and 7 stay.
    SerialPlace place;
    std::string serial;
    std::string body;  // the body after, or empty when refused with `refusal`
    std::string refusal = {};
  } cases[] = {
      {"zero bytes after a short serial",
       {2, 4, '\0'},
       "AB",
       untouched.substr(0, 2) + std::string("AB\0\0", 4) + untouched.substr(6)},
      {"the job's own padding",
       {2, 4, ' '},
       "AB",
       untouched.substr(0, 2) + "AB  " + untouched.substr(6)},
      {"a serial that fills the place", {0, 4, '\0'}, "ABCD", "ABCD" + untouched.substr(4)},
      {"a place at the end of the body", {4, 4, '\0'}, "WXYZ", untouched.substr(0, 4) + "WXYZ"},
      {"a whole body", {0, 8, '\0'}, "12345678", "12345678"},
      {"a serial a byte too long",
       {0, 4, '\0'},
       "ABCDE",
       "",
       "ABCDE does not fit in the image's place for a serial: it is 5 characters long, the "
       "place 4 bytes"},
      {"a place a byte past the body",
       {5, 4, '\0'},
       "A",
       "",
       "the unit's serial place, 4 bytes from offset 5, does not lie within the image's body "
       "of 8 bytes"},
      {"a place past the body however far",
       {0xffffffffu, 2, '\0'},
       "A",
       "",
       "the unit's serial place, 2 bytes from offset 4294967295, does not lie within the "
       "image's body of 8 bytes"},
      {"an empty place", {0, 0, '\0'}, "", "", "the unit's serial place is 0 bytes long"},
  };
  for (const auto& c : cases) {
    const Result<std::vector<std::uint8_t>> copy = WithSerial(File(), c.place, c.serial);
    // The refusal decides, not the body. The offset 0xffffffff tells whether the bounds check can
    // overflow: added to the length 2 in 32 bits it would give 1 and seem to fit.
    if (c.refusal.empty()) {
      ASSERT_TRUE(IsOk(copy)) << c.what;
      EXPECT_EQ(*copy, WithBody(c.body)) << c.what;
    } else {
      EXPECT_FALSE(copy) << c.what;
      EXPECT_EQ(copy.Reason(), c.refusal) << c.what;
    }
  }
}

// Both limits are met exactly and then passed by one: 8190 + 2 is the body's 8192 bytes and 8190 +
// 3 is one more; 16 characters fill a place of 16 and 17 do not.
TEST(UnitImageTest, APlaceIsCheckedAgainstTheBodyAndASerialAgainstThePlace) {
  EXPECT_TRUE(IsOk(CheckSerialPlace({8190, 2, '\0'}, 8192)));
  EXPECT_FALSE(CheckSerialPlace({8190, 3, '\0'}, 8192));
  EXPECT_TRUE(IsOk(CheckSerialFits({0, 16, '\0'}, std::string(16, 'K'))));
  EXPECT_FALSE(CheckSerialFits({0, 16, '\0'}, std::string(17, 'K')));
}

}  // namespace
