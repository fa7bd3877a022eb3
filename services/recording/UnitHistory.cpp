/*
 * Finds out whether an update would repeat one that a unit's rows show as a success, and words the
 * message about it. FindRepeatedUpdate narrows the read to one unit and one outcome, then leaves
 * the match on job or image to RepeatedUpdate, which works on rows in memory. AlreadyUpdatedText
 * makes the found row readable.
 */
#include "services/recording/UnitHistory.h"

#include <algorithm>

#include "services/recording/RecordTimes.h"
#include "services/recording/Recording.h"
#include "services/store/UnitOutcome.h"
#include "services/text/Catalog.h"

std::optional<UnitRecord> RepeatedUpdate(const std::vector<UnitRecord>& rows,
                                         const std::string& jobSha256,
                                         const std::string& imageSha256) {
  const auto repeats = [&](const UnitRecord& row) {
    // Without the test for an empty job hash, two updates run without a job would count as the
    // same job, whatever their images.
    return row.outcome == UnitOutcomeName(UnitOutcome::Success) &&
           ((!jobSha256.empty() && row.jobSha256 == jobSha256) || row.imageSha256 == imageSha256);
  };
  const auto found = std::find_if(rows.begin(), rows.end(), repeats);
  if (found == rows.end()) return std::nullopt;
  return *found;
}

std::string AlreadyUpdatedText(const UnitRecord& earlier) {
  std::string at = earlier.startedAt;
  // A start time that does not parse, or has no local offset, is shown just as the record holds
  // it.
  if (const std::optional<RecordInstant> instant = ParseRecordTime(earlier.startedAt)) {
    if (const auto offset = LocalOffset(std::chrono::floor<std::chrono::seconds>(*instant))) {
      at = ClockText(*instant, *offset);
    }
  }
  return Message("{1} already updated at {2} on {3}", {earlier.unitSerial, at, earlier.host});
}

Result<std::optional<UnitRecord>> FindRepeatedUpdate(const std::string& from,
                                                     const std::string& serial,
                                                     const std::string& jobSha256,
                                                     const std::string& imageSha256) {
  RecordFilter filter;
  filter.unit = serial;
  filter.outcome = UnitOutcomeName(UnitOutcome::Success);
  Result<RecordsRead> read = ReadRecords(from, filter);
  if (!read) return read.WhyNot();
  return RepeatedUpdate(read->rows, jobSha256, imageSha256);
}
