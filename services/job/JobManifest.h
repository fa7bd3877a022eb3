#pragma once

#include <string>
#include <string_view>

#include <optional>

#include "services/result/Result.h"
#include "services/units/UnitImage.h"

// What engineering releases to a line: a small JSON file NAME.kavjob beside the image it
// names, signed with minisign. The image's own header fixes its model, speed and length, and
// its SHA-256 fixes the header, so no field repeats them.
struct JobManifest {
  // Shown to operators and recorded.
  std::string name;
  // The image's file name, in the job's own folder.
  std::string image;
  // Of the whole image file, 64 lower-case hex digits.
  std::string sha256;
  // The exact version line a unit must report after its update; empty: any.
  std::string versionAfter;
  // What a unit's own serial must look like; empty: not said.
  std::string unitPattern;
  // Engineering's words to the bench, shown by `job check`.
  std::string notes;
  // Where each unit's serial is written into its own copy of the image
  // ("unitSerialPlace": {"offset": N, "length": L, "pad": " "}, pad a zero byte unless
  // given); none: every unit gets the image as it is.
  std::optional<SerialPlace> unitSerialPlace = {};
};

// Whether each unit run from the job must be named by the serial on its label.
inline bool RequiresSerial(const JobManifest& job) {
  return !job.unitPattern.empty() || job.unitSerialPlace.has_value();
}

// The manifest a job file holds (UTF-8 JSON, one object). Refused, naming the key, for an
// unknown key, a key given twice, a missing required one or one of the wrong type, and for
// an image named with a folder (a separator, "..", a drive or an absolute path).
Result<JobManifest> ReadJobManifest(std::string_view text);
