// What a job's manifest may hold, and every way one is refused with the key named.

#include "services/job/JobManifest.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/IsOk.h"

namespace {

// A digest in form only: 64 lower-case hex digits that belong to no image. That is enough here
// because ReadJobManifest is given text and no image file.
const std::string Digest(64, 'a');

// Puts further members behind the three required ones, just before the closing brace. The text
// passed must be empty or start with its own comma, or the result is not JSON.
std::string With(const std::string& members) {
  return "{\"name\":\"KAV60 V2.00\",\"image\":\"kav60.kav\",\"sha256\":\"" + Digest + "\"" +
         members + "}";
}

TEST(JobManifestTest, TakesEveryKeyItKnows) {
  const Result<JobManifest> manifest = ReadJobManifest(With(
      ",\"versionAfter\":\"KAV60 V2.00\",\"unitPattern\":\"K6-[0-9]{6}\",\"notes\":\"line 3\""));
  ASSERT_TRUE(IsOk(manifest));
  EXPECT_EQ(manifest->name, "KAV60 V2.00");
  EXPECT_EQ(manifest->image, "kav60.kav");
  EXPECT_EQ(manifest->sha256, Digest);
  EXPECT_EQ(manifest->versionAfter, "KAV60 V2.00");
  EXPECT_EQ(manifest->unitPattern, "K6-[0-9]{6}");
  EXPECT_EQ(manifest->notes, "line 3");
}

// A text key left out reads as an empty string, whereas a serial place left out is nullopt; offset
// 0 is a valid place, so it could not stand for "none".
TEST(JobManifestTest, TheOptionalKeysMayBeLeftOut) {
  const Result<JobManifest> manifest = ReadJobManifest(With(""));
  ASSERT_TRUE(IsOk(manifest));
  EXPECT_EQ(manifest->versionAfter, "");
  EXPECT_EQ(manifest->unitPattern, "");
  EXPECT_EQ(manifest->notes, "");
  EXPECT_EQ(manifest->unitSerialPlace, std::nullopt);
  EXPECT_FALSE(RequiresSerial(*manifest));
}

TEST(JobManifestTest, APlaceForTheSerialIsAnOffsetALengthAndPerhapsAPad) {
  const struct {
    std::string place;
    SerialPlace read;
  } cases[] = {
      {R"({"offset":256,"length":16})", {256, 16, '\0'}},
      {R"({"length":12,"offset":0,"pad":" "})", {0, 12, ' '}},
      {R"({"offset":4294967295,"length":1,"pad":"\u0000"})", {4294967295u, 1, '\0'}},
  };
  for (const auto& c : cases) {
    const Result<JobManifest> manifest = ReadJobManifest(With(",\"unitSerialPlace\":" + c.place));
    ASSERT_TRUE(IsOk(manifest)) << c.place;
    EXPECT_EQ(manifest->unitSerialPlace, c.read) << c.place;
    // None of these manifests has a unitPattern, so the place alone is enough to make a serial
    // required.
    EXPECT_TRUE(RequiresSerial(*manifest));
  }
}

// The text starts with the three bytes of a UTF-8 byte order mark, which must be skipped before
// the JSON is parsed; the name then comes back byte for byte.
TEST(JobManifestTest, AJapaneseNameIsKeptAsUtf8) {
  const Result<JobManifest> manifest = ReadJobManifest(
      "\xEF\xBB\xBF{\"name\":\"KAV60 量産\",\"image\":\"a.kav\",\"sha256\":\"" + Digest + "\"}");
  ASSERT_TRUE(IsOk(manifest));
  EXPECT_EQ(manifest->name, "KAV60 量産");
}

TEST(JobManifestTest, RefusesWithTheKeyNamed) {
  // Reasons are compared whole, so a change of wording in ReadJobManifest must be made here too.
  // The length 4294967296 is one more than 32 bits hold and gets the same kind of reason as a
  // negative number, instead of wrapping round to 0. The case of a key given twice relies on With
  // having already written a "name".
  const struct {
    const char* what;
    std::string text;
    std::string reason;
  } cases[] = {
      {"unknown key", With(",\"speed\":\"high\""), "the manifest has an unknown key \"speed\""},
      {"no name", "{\"image\":\"a.kav\",\"sha256\":\"" + Digest + "\"}",
       "the manifest has no key \"name\""},
      {"no image", "{\"name\":\"n\",\"sha256\":\"" + Digest + "\"}",
       "the manifest has no key \"image\""},
      {"no sha256", "{\"name\":\"n\",\"image\":\"a.kav\"}", "the manifest has no key \"sha256\""},
      {"name a number", "{\"name\":1,\"image\":\"a.kav\",\"sha256\":\"" + Digest + "\"}",
       "the manifest's \"name\" is not a text"},
      {"versionAfter a list", With(",\"versionAfter\":[\"V2\"]"),
       "the manifest's \"versionAfter\" is not a text"},
      {"unitPattern null", With(",\"unitPattern\":null"),
       "the manifest's \"unitPattern\" is not a text"},
      {"notes an object", With(",\"notes\":{}"), "the manifest's \"notes\" is not a text"},
      {"a serial place that is a number", With(",\"unitSerialPlace\":16"),
       "the manifest's \"unitSerialPlace\" is not an object"},
      {"a serial place without its length", With(",\"unitSerialPlace\":{\"offset\":1}"),
       "the manifest's \"unitSerialPlace\" needs an \"offset\" and a \"length\""},
      {"a serial place at a negative offset",
       With(",\"unitSerialPlace\":{\"offset\":-1,\"length\":4}"),
       "the manifest's \"unitSerialPlace\" has an \"offset\" that is not a whole number from 0"},
      {"a serial place longer than any image",
       With(",\"unitSerialPlace\":{\"offset\":0,\"length\":4294967296}"),
       "the manifest's \"unitSerialPlace\" has a \"length\" that is not a whole number from 0"},
      {"a pad of two characters",
       With(",\"unitSerialPlace\":{\"offset\":0,\"length\":4,\"pad\":\"ab\"}"),
       "the manifest's \"unitSerialPlace\" has a \"pad\" that is not one ASCII character"},
      {"a pad beyond ASCII",
       With(",\"unitSerialPlace\":{\"offset\":0,\"length\":4,\"pad\":\"Ã©\"}"),
       "the manifest's \"unitSerialPlace\" has a \"pad\" that is not one ASCII character"},
      {"a serial place with another key",
       With(",\"unitSerialPlace\":{\"offset\":0,\"length\":4,\"end\":4}"),
       "the manifest's \"unitSerialPlace\" has an unknown key \"end\""},
      {"a key twice", With(",\"name\":\"other\""), "the manifest gives the key \"name\" twice"},
      {"empty name", "{\"name\":\"\",\"image\":\"a.kav\",\"sha256\":\"" + Digest + "\"}",
       "the manifest's \"name\" is empty"},
      {"short digest", "{\"name\":\"n\",\"image\":\"a.kav\",\"sha256\":\"abc\"}",
       "the manifest's \"sha256\" is not 64 lower-case hex digits"},
      {"capital digest",
       "{\"name\":\"n\",\"image\":\"a.kav\",\"sha256\":\"" + std::string(64, 'A') + "\"}",
       "the manifest's \"sha256\" is not 64 lower-case hex digits"},
      {"not JSON", "name=KAV60", "the manifest is not UTF-8 JSON"},
      {"not UTF-8", "{\"name\":\"\xFF\",\"image\":\"a.kav\",\"sha256\":\"" + Digest + "\"}",
       "the manifest is not UTF-8 JSON"},
      {"not an object", "[\"KAV60\"]", "the manifest is not a JSON object"},
  };
  for (const auto& c : cases) {
    const Result<JobManifest> manifest = ReadJobManifest(c.text);
    EXPECT_FALSE(manifest) << c.what;
    EXPECT_EQ(manifest.Reason(), c.reason) << c.what;
  }
}

TEST(JobManifestTest, AnImageNamedWithAFolderIsRefused) {
  // Four backslashes here are two in the JSON text and one in the name that is read; with fewer,
  // JSON would see the bad escape \k and refuse the text for another reason. "C:kav60.kav" has no
  // separator but still names a drive, and "." and ".." are folders. The empty name gets this
  // reason too, not the "is empty" one that an empty "name" gets.
  for (const char* image : {"../kav60.kav", "sub/kav60.kav", "sub\\\\kav60.kav", "/etc/kav60.kav",
                            "C:kav60.kav", "C:\\\\kav60.kav", "..", ".", ""}) {
    const Result<JobManifest> manifest = ReadJobManifest(
        "{\"name\":\"n\",\"image\":\"" + std::string(image) + "\",\"sha256\":\"" + Digest + "\"}");
    EXPECT_EQ(manifest.Reason(),
              "the manifest's \"image\" is not a file name in the job's own folder")
        << image;
  }
}

}  // namespace
