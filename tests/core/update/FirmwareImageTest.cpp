/*
 * Builds image files in a temporary folder, loads them and checks both the reason returned and
 * what the load leaves behind. The loader puts its result in global fields and one shared buffer,
 * so a test can see what an earlier load left there, and several tests load twice for that
 * purpose. Layouts made by Typed or Legacy become bytes in MakeImageFile, reach the disk through
 * Write and come back through Load. A table covers the header's decisions; the single tests after
 * it cover body length, leftovers in the buffer, files that cannot be opened or read, and release
 * of the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/update/CommState.h"
#include "core/update/FirmwareImage.h"
#include "platform/os/ImageFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"

namespace {

// The image fields are globals, so they are reset on both sides of a test; otherwise a body or
// model from one test could satisfy the checks of the next.
class FirmwareImageTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCommState(); }
  void TearDown() override { ResetCommState(); }

  // Two calls with the same name in one test write to the same path, so tests that need two files
  // at once pass names of their own.
  std::string Write(const ImageFileLayout& layout, const std::string& name = "image.kav") {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(WriteBytes(path, MakeImageFile(layout)));
    return path;
  }

  // The reason starts as None, so a refusal that forgot to set it would return false with None and
  // fail the check here. Callers can therefore compare the reason alone.
  ImageLoadError Load(const std::string& path) {
    ImageLoadError reason = ImageLoadError::None;
    const bool ok = LoadFirmwareImage(path, &reason);
    EXPECT_EQ(ok, reason == ImageLoadError::None);
    return reason;
  }

  TempDir dir_;
};

// The two address bytes are bits 8 to 15 and 16 to 23 of the base, whose lowest byte is zero: low
// 0x34 and high 0x12 give 0x123400. A type of m marks a high-speed image and M a normal one.
ImageFileLayout Typed(const std::string& chars, char type, std::uint8_t low, std::uint8_t high,
                      std::uint32_t length) {
  ImageFileLayout layout;
  layout.form = chars + "FI" + type;
  layout.baseLow = low;
  layout.baseHigh = high;
  layout.length = length;
  return layout;
}

// Only the address and length set by Typed survive; the form it builds from the empty characters
// is replaced at once.
ImageFileLayout Legacy(std::uint8_t low, std::uint8_t high, std::uint32_t length) {
  ImageFileLayout layout = Typed("", 0, low, high, length);
  layout.form = LegacyForm;
  return layout;
}

// One row of the header table. Normal and legacy rows are accepted where base plus length is
// exactly 0xFA000: 0xF9C00 + 1024 fits, while 1023 ends one byte short and gives EndAddress.
// High-speed rows are judged by length alone, from 1024 to 0x100001.
struct HeaderCase {
  const char* name;
  ImageFileLayout layout;
  ImageLoadError expected;
  // A refusal before the model is decoded leaves 0 here, not the 70 of the earlier image: model
  // and speed are cleared by a new load, unlike length and base.
  std::int32_t model;
  bool highSpeed;
  // Compared only when the load got as far as the header's numbers; for other refusals the test
  // expects the earlier image's base instead.
  std::uint32_t base;
  // Changes the file's bytes after they were made from `layout`.
  std::function<void(std::vector<std::uint8_t>&)> edit = {};
  bool unwritten = false;  // no file at all
};
// Listed by name, not as bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

// The accepted and refused headers, with what each leaves in the image fields.
const HeaderCase kHeaderCases[] = {
    {"LegacyFullLength", Legacy(0, 0, 1024000), ImageLoadError::None, 50, false, 0},
    {"LegacyShortOfEnd", Legacy(0, 0, 1024000 - 256), ImageLoadError::EndAddress, 50, false, 0},
    {"ShortestLegacy", Legacy(0x9C, 0x0F, 1024), ImageLoadError::None, 50, false, 0xF9C00},
    {"LegacyBelowMinimum", Legacy(0x9C, 0x0F, 1023), ImageLoadError::EndAddress, 50, false,
     0xF9C00},
    {"TypedBase15Segments", Typed("60", 'M', 0, 0x0F, 0xFA000 - 0xF0000), ImageLoadError::None, 60,
     false, 0xF0000},
    {"TypedBase15WrongLength", Typed("60", 'M', 0, 0x0F, 0xFA000 - 0xF0000 + 256),
     ImageLoadError::EndAddress, 60, false, 0xF0000},
    {"ShortestNormal", Typed("60", 'M', 0x9C, 0x0F, 1024), ImageLoadError::None, 60, false,
     0xF9C00},
    {"NormalBelowMinimum", Typed("60", 'M', 0x9C, 0x0F, 1023), ImageLoadError::EndAddress, 60,
     false, 0xF9C00},
    {"HighSpeedMinimum", Typed("60", 'm', 0x34, 0x12, 1024), ImageLoadError::None, 60, true,
     0x123400},
    {"HighSpeedBelowMinimum", Typed("60", 'm', 0, 0, 1023), ImageLoadError::LengthOutOfBounds, 60,
     true, 0},
    {"HighSpeedMaximum", Typed("60", 'm', 0xFF, 0xFF, 0x100001), ImageLoadError::None, 60, true,
     0xFFFF00},
    {"HighSpeedAboveMaximum", Typed("60", 'm', 0, 0, 0x100002), ImageLoadError::LengthOutOfBounds,
     60, true, 0},
    {"HighSpeedOddLength", Typed("A0", 'm', 0, 1, 1100), ImageLoadError::None, 100, true, 0x10000},
    {"TensLetterZ", Typed("Z9", 'm', 0, 0, 2048), ImageLoadError::None, 359, true, 0},
    {"TensLowerCaseA", Typed("a0", 'm', 0, 0, 2048), ImageLoadError::None, 420, true, 0},
    {"TensSpaceIsNegative", Typed(" 0", 'M', 0, 0, 1024000), ImageLoadError::None, -160, false, 0},
    {"ModelCodeZero", Typed("00", 'm', 0, 0, 2048), ImageLoadError::ModelCodeZero, 0, true, 0},
    {"TypeLetterOther", Typed("60", 'X', 0, 0, 1024000), ImageLoadError::UnknownForm, 0, false, 0},
    {"LegacyByte7NotZero",
     [] {
       // Differs from the accepted full-length legacy image in its form alone, so nothing else can
       // cause the refusal.
       ImageFileLayout l = Legacy(0, 0, 1024000);
       l.form = "FIRMx";
       return l;
     }(),
     ImageLoadError::UnknownForm, 0, false, 0},
    {"LowerCaseMagic", Legacy(0, 0, 1024000), ImageLoadError::WrongMagic, 0, false, 0,
     [](std::vector<std::uint8_t>& bytes) { bytes[0] = 'k'; }},
    {"ShorterThanTheHeader", Typed("70", 'm', 0, 5, 4096), ImageLoadError::TooShort, 0, false, 0,
     [](std::vector<std::uint8_t>& bytes) { bytes.resize(15); }},
    {"Missing", Typed("60", 'm', 0, 0, 2048), ImageLoadError::CannotOpen, 0, false, 0, {}, true},
};

class HeaderTable : public FirmwareImageTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTable, DecidesAndFillsTheImageFields) {
  const HeaderCase& c = GetParam();
  // An earlier image whose fields a refusal before the header's numbers must leave.
  ASSERT_EQ(Load(Write(Typed("70", 'm', 0x00, 0x07, 3072), "earlier.kav")), ImageLoadError::None);
  std::vector<std::uint8_t> bytes = MakeImageFile(c.layout);
  if (c.edit) c.edit(bytes);
  const std::string path = dir_.File("image.kav");
  // An unwritten row leaves the path without a file; only earlier.kav exists in the folder then.
  if (!c.unwritten) {
    ASSERT_TRUE(WriteBytes(path, bytes));
  }

  EXPECT_EQ(Load(path), c.expected);
  EXPECT_EQ(ImageModel, c.model);
  EXPECT_EQ(ImageHighSpeed, c.highSpeed);
  // Address and length are stored before they are judged, so a bounds refusal still shows the new
  // values. A zero model code is refused earlier and leaves the old ones.
  const bool numbersRead = c.expected == ImageLoadError::None ||
                           c.expected == ImageLoadError::EndAddress ||
                           c.expected == ImageLoadError::LengthOutOfBounds ||
                           c.expected == ImageLoadError::TruncatedBody;
  if (!numbersRead) {
    EXPECT_EQ(ImageLength, 3072u) << "the earlier image's length";
    EXPECT_EQ(ImageBaseAddress, 0x70000u);
  } else {
    EXPECT_EQ(ImageLength, c.layout.length);
    EXPECT_EQ(ImageBaseAddress, c.base);
  }
  if (c.expected == ImageLoadError::None) {
    // First, middle and last byte stand for the whole body; for a length of 1100 these are 0, 550
    // and 1099.
    for (std::uint32_t i : {0u, ImageLength / 2, ImageLength - 1}) {
      ASSERT_EQ(ImageData[i], ImageBodyByte(c.layout.seed, i)) << "body byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderTable, ::testing::ValuesIn(kHeaderCases), CaseName());

TEST_F(FirmwareImageTest, BodyLengthAgainstTheFileSize) {
  ImageFileLayout surplus = Typed("60", 'm', 0, 0, 4096);
  // The file may hold more than the header's length, here 100 bytes more, but one byte less is
  // refused.
  surplus.bodyBytes = 4096 + 100;
  EXPECT_EQ(Load(Write(surplus, "surplus.kav")), ImageLoadError::None);

  ImageFileLayout truncated = Typed("60", 'm', 0, 0, 4096);
  truncated.bodyBytes = 4095;
  // A seed of its own tells this body from the one the surplus image has just left in the same
  // buffer.
  truncated.seed = 9;
  EXPECT_EQ(Load(Write(truncated, "truncated.kav")), ImageLoadError::TruncatedBody);
  EXPECT_EQ(ImageModel, 60) << "a truncated body keeps the header's fields";
  EXPECT_EQ(ImageLength, 4096u);
  EXPECT_EQ(ImageData[4094], ImageBodyByte(9, 4094)) << "the part read stays in the buffer";
}

TEST_F(FirmwareImageTest, BoundsFailureKeepsTheOldBody) {
  ImageFileLayout first = Typed("60", 'm', 0, 0, 2048);
  ASSERT_EQ(Load(Write(first, "first.kav")), ImageLoadError::None);
  ImageFileLayout wrongEnd = NormalImage("60", 4096);
  // The layout ends at 0xFA000 with 4096 bytes, so 4000 ends 96 bytes short. After this refusal
  // the length is the new file's while the body is still the first one's: the globals describe no
  // single image.
  wrongEnd.length = 4000;
  wrongEnd.seed = 5;
  EXPECT_EQ(Load(Write(wrongEnd, "wrong.kav")), ImageLoadError::EndAddress);
  EXPECT_EQ(ImageLength, 4000u);
  EXPECT_EQ(ImageData[0], ImageBodyByte(first.seed, 0));
}

TEST_F(FirmwareImageTest, ShorterImageLeavesTheTailOfTheLongerOne) {
  ImageFileLayout longer = Typed("60", 'm', 0, 0, 8192);
  longer.seed = 3;
  ImageFileLayout shorter = Typed("60", 'm', 0, 0, 4096);
  shorter.seed = 4;
  ASSERT_EQ(Load(Write(longer, "long.kav")), ImageLoadError::None);
  ASSERT_EQ(Load(Write(shorter, "short.kav")), ImageLoadError::None);
  // A load overwrites only as many bytes as its own length, so 4096 to 8191 keep the longer body.
  // Byte 8192 was reached by neither load and is still zero from the reset.
  for (std::uint32_t i = 4096; i < 8192; ++i) {
    ASSERT_EQ(ImageData[i], ImageBodyByte(3, i)) << "byte " << i;
  }
  EXPECT_EQ(ImageData[8192], 0);
}

TEST_F(FirmwareImageTest, BufferReachesPastTheLastBlockOfTheLargestImage) {
  // With blocks of 256 bytes, the largest image of 0x100001 bytes has a last block that starts at
  // 0x100000 and holds one image byte. The buffer must cover the other 255 as well, and they must
  // read as zero.
  EXPECT_GE(ImageData.size(), 0x100000u + 256u);
  ASSERT_EQ(Load(Write(Typed("60", 'm', 0, 0, 0x100001))), ImageLoadError::None);
  for (std::size_t i = 0x100001; i < ImageData.size(); ++i) ASSERT_EQ(ImageData[i], 0);
}

TEST_F(FirmwareImageTest, UnopenableFilesAreRefusedWithTheCause) {
  const std::string path = Write(Typed("60", 'm', 0, 0, 2048));
  // Held until after the loop, so the third case meets a file that is valid but already open.
  const os::FileHandle holder = os::OpenFileExclusive(path);
  ASSERT_NE(holder, os::InvalidFileHandle);
  struct Case {
    const char* what;
    std::string path;
    ImageLoadError error;
    std::string described;
  };
  const Case cases[] = {
      {"missing", dir_.File("missing.kav"), ImageLoadError::CannotOpen,
       "the file cannot be opened: no such file or directory"},
      {"a folder", dir_.Path().string(), ImageLoadError::CannotOpen,
       "the file cannot be opened: not a regular file"},
      {"held by another opener", path, ImageLoadError::HeldByAnotherProgram,
       "the file cannot be opened: in use by another program"},
  };
  for (const Case& c : cases) {
    ImageLoadError error = ImageLoadError::None;
    std::string cause;
    EXPECT_FALSE(LoadFirmwareImage(c.path, &error, &cause)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(DescribeImageLoadError(error, cause), c.described) << c.what;
  }
  // Loading the same path once it is released proves that the holder, and not the content, caused
  // the refusal.
  os::CloseFile(holder);
  EXPECT_EQ(Load(path), ImageLoadError::None);
}

#ifndef _WIN32
TEST_F(FirmwareImageTest, AReadErrorIsNamedAsOne) {
  // The process's own memory reads as a regular file whose first page is never mapped:
  // the read fails with an I/O error rather than finding the file short.
  ImageLoadError error = ImageLoadError::None;
  std::string cause;
  EXPECT_FALSE(LoadFirmwareImage("/proc/self/mem", &error, &cause));
  EXPECT_EQ(error, ImageLoadError::ReadError);
  EXPECT_EQ(DescribeImageLoadError(error, cause), "the file cannot be read: input/output error");
  EXPECT_EQ(ImageModel, 0);
}
#endif

TEST_F(FirmwareImageTest, TheHeaderOfAnAcceptedImageIsKeptAsTheFileHeldIt) {
  ImageFileLayout layout = Typed("60", 'm', 0x34, 0x12, 2048);
  layout.bodyBytes = 2048 + 100;
  const std::vector<std::uint8_t> bytes = MakeImageFile(layout);
  ASSERT_EQ(Load(Write(layout)), ImageLoadError::None);
  EXPECT_TRUE(std::equal(ImageHeader.begin(), ImageHeader.end(), bytes.begin()));

  // A copy is needed because ImageHeader is a global that the next load could overwrite.
  const std::array<std::uint8_t, ImageHeaderSize> kept = ImageHeader;
  EXPECT_EQ(Load(Write(Typed("00", 'm', 0, 0, 2048), "zero.kav")), ImageLoadError::ModelCodeZero);
  EXPECT_EQ(ImageHeader, kept) << "a refused file leaves the accepted image's header";
}

TEST_F(FirmwareImageTest, FileIsReleasedAfterEveryOutcome) {
  const std::string refused = Write(Typed("00", 'm', 0, 0, 2048), "zero.kav");
  const std::string accepted = Write(Typed("60", 'm', 0, 0, 2048), "ok.kav");
  for (const std::string& path : {refused, accepted}) {
    LoadFirmwareImage(path);
    // An exclusive open succeeds only if the loader has closed its own handle, both after a
    // refusal made from the header and after a full load.
    const os::FileHandle other = os::OpenFileExclusive(path);
    EXPECT_NE(other, os::InvalidFileHandle) << path << " still held";
    os::CloseFile(other);
  }
}

TEST_F(FirmwareImageTest, NameAndExtensionPlayNoPart) {
  EXPECT_EQ(Load(Write(Typed("60", 'm', 0, 0, 2048), "firmware.bin.TXT")), ImageLoadError::None);
}

}  // namespace
