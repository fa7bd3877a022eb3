#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/image/CheckedImage.h"
#include "services/job/Job.h"
#include "services/ports/PortLookup.h"
#include "services/recording/RecordWriter.h"
#include "services/result/Result.h"
#include "services/station/Station.h"
#include "services/station/StationBoard.h"

// What kavflash's station and kavstation's window prepare before a station's runs start,
// and how they start them: one preparation for both.

// What a station is asked to start with.
struct StationRequest {
  std::vector<std::string> ports;
  std::string image;
  // A bench fixture on every port: a port that is not there now may come.
  bool continuous = false;
  // Where its units are recorded (empty: the default file), and whether a server that cannot
  // be reached keeps them in the spool; none: no records.
  struct Records {
    std::string where;
    bool spool = false;
  };
  std::optional<Records> records;
  // Each port's wire trace is made from this file's name; empty: none.
  std::string trace;
  // The kavflash that each port's run is.
  std::string flasher;
  PresentPorts present;
  // A signed job in place of `image`; production mode takes nothing else.
  std::string job = {};
  // Each unit named by its serial, which the station gives each port's run (Station::GiveUnit)
  // and the run checks before it touches the unit; `again`: as kavflash --again.
  bool askUnit = false;
  bool again = false;
  // Each unit named by its serial also when the job requires one (RequiresSerial).
  bool askUnitForJob = false;
};

// The step of a start that refused it; each program words its own message from it.
enum class StartStep { Ports, Image, Job, Trace, Flasher, Records, Copies };

// Why a station cannot start: the step, its reason and kavflash's exit code for it.
struct StartRefusal {
  StartStep step;
  std::string reason;
  int exitCode = 0;
};

class StationRecording;
class PrivateFolder;

// A station ready to start: its ports, the image as it was checked, its board, the store's
// writer when it records, each port's copy of the image and its run's arguments.
class PreparedStation {
 public:
  PreparedStation(PreparedStation&&) noexcept;
  ~PreparedStation();

  const std::vector<std::string>& Ports() const { return ports_; }
  const CheckedImage& Image() const { return image_; }
  // The job the image came from, when it did.
  const std::optional<CheckedJob>& Job() const { return job_; }
  // Whether each port's run asks for its units' serials, which the station gives it.
  bool AsksUnit() const { return asksUnit_; }
  // What a program's face shows and the station keeps up to date.
  StationBoard& Board() { return *board_; }

  // Starts every port's run on `station`, made over Board(), and records its units when
  // asked; the writer's notices go to `tell`. Once.
  void Start(Station& station, std::function<void(const std::string&)> tell);

 private:
  friend Result<PreparedStation, StartRefusal> PrepareStation(const StationRequest& request);
  PreparedStation();

  std::vector<std::string> ports_;
  CheckedImage image_;
  std::optional<CheckedJob> job_;
  bool asksUnit_ = false;
  std::string flasher_;
  std::vector<std::vector<std::string>> arguments_;
  std::unique_ptr<PrivateFolder> folder_;
  std::unique_ptr<StationBoard> board_;
  std::unique_ptr<RecordWriter> writer_;
  std::unique_ptr<StationRecording> recording_;
};

// Checks the ports (one name given twice, two names of one port, a port that names none
// now without a fixture, two ports sharing a trace file), the image or the job (a bare image
// refused in production mode), the trace files, the kavflash to run and the store, and copies
// the image for each port, in that order.
Result<PreparedStation, StartRefusal> PrepareStation(const StationRequest& request);
