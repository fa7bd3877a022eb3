/*
 * Verifies a signed job and lists its contents on stdout, and words the refusals of jobs and of
 * bare images on stderr. RunJobCheck calls the same CheckJob with the same trust folder as
 * RunFlash, but it opens no port and starts no unit.
 */
#include "apps/kavflash/JobCommands.h"

#include <iostream>

#include "apps/kavflash/ProgramLines.h"
#include "services/job/BenchTrust.h"
#include "services/job/Job.h"
#include "services/runs/ExitCodes.h"
#include "services/text/ShownText.h"

void ExplainJobRefusal(const std::string& job, const std::string& reason) {
  std::cerr << "ジョブが使えません\n" << ShownText(job + ": " + reason) << "\n";
}

void ExplainBareImageRefusal(const std::string& image) {
  PrintProgramLine(BareImageInProduction() + " (" + image + "); give --job JOB");
}

int RunJobCheck(const std::string& path) {
  const Result<CheckedJob> job = CheckJob(path, BenchTrustFolder());
  if (!job) {
    ExplainJobRefusal(path, job.Reason());
    return ExitJobRefused;
  }
  const CheckedImage& image = job->image;
  // Pads the label so that values line up: "job" takes a colon and 13 spaces, "trusted comment" a
  // colon and one, and both values start after 17 characters. A label must not be longer than 16,
  // or the unsigned subtraction wraps. An empty value drops its whole line.
  const auto field = [](const std::string& label, const std::string& value) {
    if (!value.empty())
      std::cout << (label + ":" + std::string(16 - label.size(), ' ')) << value << "\n";
  };
  field("job", ShownText(job->manifest.name));
  field("image", ShownText(image.file));
  field("model", image.modelName + " (model code " + std::to_string(image.model) + ")");
  field("size", std::to_string(image.bytes.size()) + " bytes");
  field("speed", image.highSpeed ? "high" : "normal");
  field("signed by", "key " + job->keyId);
  field("trusted comment", ShownText(job->trustedComment));
  field("version after", ShownText(job->manifest.versionAfter));
  field("unit pattern", ShownText(job->manifest.unitPattern));
  if (const std::optional<SerialPlace>& place = job->manifest.unitSerialPlace) {
    field("serial place", std::to_string(place->length) + " bytes from offset " +
                              std::to_string(place->offset) + " of the body");
  }
  field("notes", ShownText(job->manifest.notes));
  return ExitSuccess;
}
