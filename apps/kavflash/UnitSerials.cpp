/*
 * Settles which serial the next unit gets: Scan asks and reads until Check accepts one or the
 * input ends, and Check holds a serial to the pattern, the place in the image and earlier updates.
 * The caller must report each success through Updated, which fills the session's own list; Check
 * searches that list before it asks the store.
 */
#include "apps/kavflash/UnitSerials.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "platform/host/ProcessRunning.h"
#include "services/recording/UnitHistory.h"
#include "services/recording/UnitRecorder.h"
#include "services/store/UnitOutcome.h"
#include "services/text/Catalog.h"
#include "services/units/UnitSerial.h"

namespace {

constexpr const char* ScanPrompt = "KAVのラベルを読み取ってください";

// Case does not count but length does: "kav1a" equals "KAV1A", not "KAV1". The casts are needed
// because tolower is undefined for negative values.
bool SameSerial(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

UnitSerials::UnitSerials(Rules rules, NextScan next, Ask ask,
                         std::function<void(const RunEvent&)> tell)
    : rules_(std::move(rules)), next_(std::move(next)), ask_(ask), tell_(std::move(tell)) {}

Result<std::string> UnitSerials::Check(const std::string& scan) {
  Result<std::string> serial = CheckSerial(scan, rules_.pattern);
  if (!serial) return serial;
  if (rules_.place) {
    if (const Result<> fits = CheckSerialFits(*rules_.place, *serial); !fits) {
      return fits.WhyNot();
    }
  }
  // Returns before either lookup, so a store that cannot be read does not hold up an update made
  // again on purpose.
  if (rules_.again) return serial;
  std::vector<UnitRecord> mine;
  std::copy_if(updated_.begin(), updated_.end(), std::back_inserter(mine),
               [&](const UnitRecord& row) { return SameSerial(row.unitSerial, *serial); });
  std::optional<UnitRecord> earlier = RepeatedUpdate(mine, rules_.jobSha256, rules_.imageSha256);
  if (!earlier && rules_.records) {
    Result<std::optional<UnitRecord>> stored =
        FindRepeatedUpdate(*rules_.records, *serial, rules_.jobSha256, rules_.imageSha256);
    // Not knowing counts as a refusal, since a repeat could otherwise slip through unseen.
    if (!stored) {
      return Refused(
          Message("cannot tell whether {1} was updated before, the records cannot be "
                  "read: {2}; --again updates it without asking them",
                  {*serial, stored.Reason()}));
    }
    earlier = *stored;
  }
  if (earlier) {
    return Refused(
        Message("{1}; --again updates it again on purpose", {AlreadyUpdatedText(*earlier)}));
  }
  return serial;
}

std::optional<std::string> UnitSerials::Scan() {
  for (;;) {
    if (ask_ == Ask::OnTerminal) {
      std::cerr << ScanPrompt << ": " << std::flush;
    } else {
      tell_(UnitEvent{"scan", ScanPrompt});
    }
    const std::optional<std::string> scan = next_();
    if (!scan) return std::nullopt;
    Result<std::string> serial = Check(*scan);
    if (serial) return std::move(serial).Value();
    // The loop then asks again; only the end of the input leaves it without a serial.
    tell_(UnitEvent{"refused", serial.Reason()});
  }
}

void UnitSerials::Updated(const std::string& serial) {
  UnitRecord row;
  row.unitSerial = serial;
  row.startedAt = UtcText(std::chrono::system_clock::now());
  row.host = host::HostName();
  row.outcome = UnitOutcomeName(UnitOutcome::Success);
  row.jobSha256 = rules_.jobSha256;
  row.imageSha256 = rules_.imageSha256;
  updated_.push_back(std::move(row));
}
