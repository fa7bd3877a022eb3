/*
 * Writes the serial into a copy of the job's image, saves it and checks the saved file; the first
 * step to fail ends Load with its reason.
 */
#include "apps/kavflash/UnitImages.h"

#include "services/image/CheckedImage.h"
#include "services/recording/UnitRecorder.h"
#include "services/units/UnitImage.h"

Result<UnitRecord> UnitImages::Load(const std::string& serial) {
  const Result<std::vector<std::uint8_t>> bytes =
      WithSerial(job_.image.bytes, *job_.manifest.unitSerialPlace, serial);
  if (!bytes) return bytes.WhyNot();
  const Result<std::string> path = SaveUnitImage(folder_, *bytes);
  if (!path) return path.WhyNot();
  Result<CheckedImage> image = CheckImage(*path);
  if (!image) return Refused("the unit's image is refused: " + image.Reason());
  // The row names the job's file, not the copy's path.
  image->file = job_.image.file;
  UnitRecord shared = SharedFields(*image);
  StampJob(shared, job_);
  return shared;
}
