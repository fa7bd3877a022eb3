#pragma once

#include <string>

#include "services/job/Job.h"
#include "services/result/Result.h"
#include "services/station/ImageCopies.h"
#include "services/store/UnitRecord.h"

// Each unit's own copy of a job's image, its serial in the job's place and every other byte
// the job's: loaded into the update state before the unit's run, so that the bytes hashed for
// its record are the bytes it receives.
class UnitImages {
 public:
  // `job` names a serial place and outlives this.
  explicit UnitImages(const CheckedJob& job) : job_(job) {}

  // Loads the image of the unit `serial` (which fits the place); returns the fields its row
  // shares: the job's, and the copy's size and digest under the job's image file.
  Result<UnitRecord> Load(const std::string& serial);

 private:
  const CheckedJob& job_;
  PrivateFolder folder_;
};
