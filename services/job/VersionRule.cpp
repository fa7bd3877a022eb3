/*
 * Turns a successful run into a failed one when the unit's version differs from the job's, and
 * leaves other outcomes as they are.
 */
#include "services/job/VersionRule.h"

#include "platform/host/Console.h"

void HoldToVersionAfter(TRunResult& result, const std::string& versionAfter) {
  if (versionAfter.empty() || result.outcome != UpdateOutcome::Success) return;
  // The unit's text is converted from CP932 first, as the job's is UTF-8 and the comparison is
  // byte for byte.
  const std::string reported = host::Cp932ToUtf8(result.versionAfter);
  if (reported == versionAfter) return;
  result.outcome = UpdateOutcome::Failed;
  result.errorText = OtherVersionText;
  result.problem =
      "the unit reports the version \"" + reported + "\", the job wants \"" + versionAfter + "\"";
}
