#pragma once

#include <string>

#include "apps/kavflash/FlashOptions.h"
#include "services/image/CheckedImage.h"
#include "services/job/Job.h"
#include "services/recording/RecordWriter.h"
#include "services/recording/WireTraceFile.h"

// Units on the port `named` until the session ends: one, or more with --repeat or
// --continuous, each run on the worker and shown on the console; a port named by its
// adapter is looked up again for each unit. A request to stop during a run is the Cancel
// button and a second one ends the program at once; between runs it ends the session, and
// so does the first one on a fixture (--continuous) once its unit is over.
// `image`: what the update state holds, as it was checked; `job`: the job it came from, whose
// version after each unit must report and whose name its row carries, or null; `records`:
// where each unit is recorded, or null; `trace`: the wire trace, or null. Returns the exit
// code.
int RunUnits(const FlashOptions& options, const std::string& named, const CheckedImage& image,
             const CheckedJob* job, RecordWriter* records, WireTraceFile* trace);
