#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/result/Result.h"
#include "services/runs/RunEvents.h"
#include "services/store/UnitRecord.h"
#include "services/units/UnitImage.h"
#include "services/units/UnitPattern.h"

// Where each unit's serial comes from (--unit, or a scan before each unit with --ask-unit) and
// what it is held to before the unit is touched: the job's pattern, and once, unless on
// purpose (--again), per job or image, in this session and in the record store.
class UnitSerials {
 public:
  // What the serials are held to: `pattern`, and no repeat of a success with the job of
  // manifest `jobSha256` (empty: none) or the image `imageSha256`.
  struct Rules {
    UnitPattern pattern;
    std::string jobSha256;
    std::string imageSha256;
    // Updating a unit again is on purpose.
    bool again = false;
    // The store whose records hold earlier updates, as --record names it; none without
    // --record.
    std::optional<std::string> records;
    // The job's place in its image for the serial, which it must fit.
    std::optional<SerialPlace> place = {};
  };
  // How a scan is asked for: a prompt on the terminal the operator types at, or the event
  // "scan" for a program (JSON) or a log.
  enum class Ask { OnTerminal, ByEvent };
  // The next scan as it was read; nothing at the end of the scans.
  using NextScan = std::function<std::optional<std::string>()>;
  // Takes scans from `next`, asking for each as `ask` says; tells the refusals (the event
  // "refused") and the asks by event to `tell`.
  UnitSerials(Rules rules, NextScan next, Ask ask, std::function<void(const RunEvent&)> tell);

  // `serial` as the next unit's, or why not.
  Result<std::string> Check(const std::string& serial);
  // The next unit's serial, scanned; scans that are refused are told and another is read.
  // Nothing at the end of the input.
  std::optional<std::string> Scan();
  // The unit `serial` was updated now, which holds in this session before its record is in
  // the store.
  void Updated(const std::string& serial);

 private:
  Rules rules_;
  NextScan next_;
  const Ask ask_;
  std::function<void(const RunEvent&)> tell_;
  std::vector<UnitRecord> updated_;
};
