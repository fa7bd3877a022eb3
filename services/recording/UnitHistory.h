#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/result/Result.h"
#include "services/store/UnitRecord.h"

// Once, unless on purpose: a unit already updated with a job or an image is not updated with
// it again by mistake.

// What a new update of a unit would repeat: from the unit's rows, the first that is a
// success with the job of manifest `jobSha256` (when not empty) or the image `imageSha256`.
std::optional<UnitRecord> RepeatedUpdate(const std::vector<UnitRecord>& rows,
                                         const std::string& jobSha256,
                                         const std::string& imageSha256);

// "KAV60-00000001 already updated at 2026-12-18 07:16:58 on bench-3", the time the update
// started on this machine's clock.
std::string AlreadyUpdatedText(const UnitRecord& earlier);

// The earlier update of the unit `serial` that a new one would repeat, as RepeatedUpdate
// finds it in the store `from` names (spooled rows included); nothing when there is none.
// Refused when the store cannot be read.
Result<std::optional<UnitRecord>> FindRepeatedUpdate(const std::string& from,
                                                     const std::string& serial,
                                                     const std::string& jobSha256,
                                                     const std::string& imageSha256);
