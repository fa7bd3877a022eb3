/*
 * Writes small image files into a temporary folder and compares what CheckImage makes of them: the
 * fields and bytes of an accepted file, the reason for a refused one, and the pauses it takes
 * while a file is held open. The tests that expect an image call ResetCommState before CheckImage,
 * so that no earlier load shows through. The tests of waiting hand in their own pause callback,
 * which counts milliseconds instead of sleeping. The parameterized suite at the end tries
 * UnquotedPath on text alone, with no file behind it.
 */
#include "services/image/CheckedImage.h"

#include <gtest/gtest.h>

#include "core/update/CommState.h"
#include "platform/os/ImageFile.h"
#include "services/store/Sha256.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"

namespace {

TEST(CheckedImageTest, HoldsWhatTheLoaderChecked) {
  ResetCommState();
  TempDir dir;
  ImageFileLayout layout = NormalImage("61", 4096);
  layout.form = "61FIm";
  const std::vector<std::uint8_t> bytes = MakeImageFile(layout);
  WriteBytes(dir.File("fast.kav"), bytes);
  const Result<CheckedImage> image = CheckImage(dir.File("fast.kav"));
  ASSERT_TRUE(image) << image.Reason();
  EXPECT_EQ(image->file, dir.File("fast.kav"));
  EXPECT_EQ(image->model, 61);
  EXPECT_EQ(image->modelName, "KAV61");
  EXPECT_EQ(image->length, 4096u);
  EXPECT_EQ(image->base, 0xF9000u);
  EXPECT_TRUE(image->highSpeed);
  EXPECT_EQ(image->bytes, bytes);
  EXPECT_EQ(image->sha256, Sha256Hex(bytes.data(), bytes.size()));
}

// A file longer than its header says is not an image of that length: only the header and
// the body it names are checked, and only they are handed on.
TEST(CheckedImageTest, TakesNothingPastTheBody) {
  ResetCommState();
  TempDir dir;
  std::vector<std::uint8_t> bytes = MakeImageFile(NormalImage("60", 2048));
  // Header and body together, taken before the 100 bytes of 0xEE are added; the result must have
  // this size and not the longer one on disk.
  const std::size_t checked = bytes.size();
  bytes.resize(checked + 100, 0xEE);
  WriteBytes(dir.File("long.kav"), bytes);
  const Result<CheckedImage> image = CheckImage(dir.File("long.kav"));
  ASSERT_TRUE(image) << image.Reason();
  EXPECT_EQ(image->bytes.size(), checked);
}

// As Explorer's "copy as path" gives it, as the wizard takes it.
TEST(CheckedImageTest, AQuotedPathIsThePathInside) {
  ResetCommState();
  TempDir dir;
  WriteBytes(dir.File("a.kav"), MakeImageFile(NormalImage("60", 2048)));
  const Result<CheckedImage> image = CheckImage("\"" + dir.File("a.kav") + "\"");
  ASSERT_TRUE(image) << image.Reason();
  EXPECT_EQ(image->file, dir.File("a.kav"));
}

TEST(CheckedImageTest, ARefusedFileSaysWhy) {
  TempDir dir;
  WriteBytes(dir.File("bad.kav"), {'K', 'A', 'V'});
  EXPECT_FALSE(CheckImage(dir.File("bad.kav")).Reason().empty());
  EXPECT_FALSE(CheckImage(dir.File("missing.kav")).Reason().empty());
}

// Another program's loader holds the file for a moment: it is tried again every 10 ms for a
// second, and only a file held longer is refused, as one held for good always was.
TEST(CheckedImageTest, AFileHeldForAMomentIsWaitedFor) {
  struct Case {
    const char* what;
    bool held;
    std::uint32_t releasedAfterMs;
    bool loads;
    std::uint32_t waitedMs;
  };
  // Pauses are 10 ms long, so a release shows at the next multiple of ten: 5 ms costs one pause,
  // and 1000 ms is reached in the hundredth, after which one more try succeeds. A release at 1001
  // ms would need a 101st pause, which is not made, so that case ends refused with 1000 ms waited.
  const Case cases[] = {
      {"not held", false, 0, true, 0},
      {"held for a few milliseconds", true, 5, true, 10},
      {"held for half a second", true, 500, true, 500},
      {"released at the last try", true, 1000, true, 1000},
      {"held past the last try", true, 1001, false, 1000},
  };
  TempDir dir;
  const std::string path = dir.File("held.kav");
  WriteBytes(path, MakeImageFile(NormalImage("60", 2048)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCommState();
    os::FileHandle holder = c.held ? os::OpenFileExclusive(path) : os::InvalidFileHandle;
    ASSERT_EQ(holder != os::InvalidFileHandle, c.held);
    std::vector<std::uint32_t> pauses;
    std::uint32_t waited = 0;
    // The callback is the test's clock: it adds up the pauses asked for and closes the holding
    // handle once the case's time is reached, so the next try finds the file free.
    const Result<CheckedImage> image = CheckImage(path, [&](std::uint32_t ms) {
      pauses.push_back(ms);
      waited += ms;
      if (holder != os::InvalidFileHandle && waited >= c.releasedAfterMs) {
        os::CloseFile(holder);
        holder = os::InvalidFileHandle;
      }
    });
    EXPECT_EQ(static_cast<bool>(image), c.loads);
    if (!c.loads) {
      EXPECT_EQ(image.Reason(), "the file cannot be opened: in use by another program");
    }
    EXPECT_EQ(waited, c.waitedMs);
    // Checks the length of each pause as well as the sum: 500 ms must be fifty entries of 10, and
    // a file not held must give an empty list.
    EXPECT_EQ(pauses, std::vector<std::uint32_t>(c.waitedMs / 10, 10u));
    // In the case held past the last try the callback never got to close the handle; left open, it
    // would hold the file into whatever follows.
    if (holder != os::InvalidFileHandle) os::CloseFile(holder);
  }
}

// What a pause cannot change is refused at once.
TEST(CheckedImageTest, OtherRefusalsAreNotWaitedOut) {
  TempDir dir;
  WriteBytes(dir.File("bad.kav"), {'K', 'A', 'V'});
  for (const std::string& path : {dir.File("bad.kav"), dir.File("missing.kav")}) {
    std::uint32_t pauses = 0;
    EXPECT_FALSE(CheckImage(path, [&](std::uint32_t) { ++pauses; }));
    EXPECT_EQ(pauses, 0u) << path;
  }
}

}  // namespace

struct QuotesCase {
  const char* name;
  std::string text;
  std::string path;
};

class UnquotedPathTest : public ::testing::TestWithParam<QuotesCase> {};

TEST_P(UnquotedPathTest, DropsOnePairAroundTheWholeText) {
  EXPECT_EQ(UnquotedPath(GetParam().text), GetParam().path);
}

// Quotes go only when they are the first and last of at least two characters. A lone quote
// therefore stays, spaces outside keep the pair in place, and a doubled pair loses just its outer
// one.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnquotedPathTest,
    ::testing::Values(QuotesCase{"copied_as_path", "\"C:\\fw\\a.kav\"", "C:\\fw\\a.kav"},
                      QuotesCase{"bare", "C:\\fw\\a.kav", "C:\\fw\\a.kav"},
                      QuotesCase{"empty", "", ""}, QuotesCase{"pair_only", "\"\"", ""},
                      QuotesCase{"one_quote", "\"", "\""},
                      QuotesCase{"opening_only", "\"a.kav", "\"a.kav"},
                      QuotesCase{"closing_only", "a.kav\"", "a.kav\""},
                      QuotesCase{"spaces_outside", " \"a.kav\" ", " \"a.kav\" "},
                      QuotesCase{"spaces_inside", "\" a.kav \"", " a.kav "},
                      QuotesCase{"doubled", "\"\"a.kav\"\"", "\"a.kav\""}),
    CaseName());
