#include "services/station/StationPreparation.h"

#include <filesystem>
#include <map>
#include <set>

#include "platform/host/Files.h"
#include "services/job/BenchTrust.h"
#include "services/ports/TypedPortName.h"
#include "services/recording/Recording.h"
#include "services/recording/UnitRecorder.h"
#include "services/recording/WireTraceFile.h"
#include "services/runs/ExitCodes.h"
#include "services/station/ImageCopies.h"
#include "services/text/Catalog.h"

// Every unit of a station recorded into its writer's store, the same rows as one run's.
// Closes the writer before its recorder goes, since the writer asks the recorder for the
// units in progress until then.
class StationRecording {
 public:
  StationRecording(RecordWriter& writer, UnitRecord shared, Station& station,
                   std::function<void(const std::string&)> tell)
      : writer_(writer),
        recorder_([this](const UnitRecord& row) { writer_.Write(row); }, std::move(shared),
                  host::ListSerialPorts) {
    writer_.Start(std::move(tell), [this] { return recorder_.OpenRows(EventTime::Now()); });
    station.Follow(recorder_);
  }
  ~StationRecording() { writer_.Close(); }
  StationRecording(const StationRecording&) = delete;
  StationRecording& operator=(const StationRecording&) = delete;

 private:
  RecordWriter& writer_;
  UnitRecorder recorder_;
};

namespace {

Result<PreparedStation, StartRefusal> Refuse(StartStep step, std::string reason, int exitCode) {
  return StartRefusal{step, std::move(reason), exitCode};
}

// Refused when a station cannot have these ports: one name given twice, two names of one
// port, two ports whose trace files would be one. Without a fixture a name that names no
// port now is refused too; with one, its run says so on its own port.
Result<> CheckPorts(const StationRequest& request) {
  std::set<std::string> seen;
  for (const std::string& port : request.ports) {
    if (!seen.insert(port).second) return Refused(Message("port {1} is given twice", {port}));
  }
  // Two names of one port would have one run refused, or wait for ever on a fixture.
  if (Result<> ports = CheckStationPorts(request.ports, request.continuous, request.present);
      !ports) {
    return ports;
  }
  if (request.trace.empty()) return {};
  std::map<std::string, std::string> traces;
  for (const std::string& port : request.ports) {
    const std::string trace = TraceFileForPort(request.trace, port);
    if (const auto [other, fresh] = traces.emplace(trace, port); !fresh) {
      return Refused(Message("ports {1} and {2} would share the trace file {3}",
                             {other->second, port, trace}));
    }
  }
  return {};
}

// Refused, as a single run is, when a port's trace file cannot be written.
Result<> CheckTraces(const StationRequest& request) {
  if (request.trace.empty()) return {};
  for (const std::string& port : request.ports) {
    if (Result<> trace = CheckTraceFile(TraceFileForPort(request.trace, port)); !trace) {
      return trace;
    }
  }
  return {};
}

// The arguments of kavflash for one port's run of `request`: `port` as the station names it,
// the port's own copy of the image and, when not empty, its own trace file.
std::vector<std::string> ChildArguments(const StationRequest& request, const std::string& port,
                                        const std::string& trace, const std::string& image) {
  std::vector<std::string> arguments = {"flash", "--station-child", "--port", port};
  if (request.continuous) arguments.push_back("--continuous");
  if (request.askUnit) {
    arguments.push_back("--ask-unit");
    // The run holds each serial to the station's records, which the station writes.
    if (request.records) {
      arguments.push_back("--units-recorded-in");
      arguments.push_back(request.records->where);
    }
  }
  if (request.again) arguments.push_back("--again");
  if (!trace.empty()) {
    arguments.push_back("--trace");
    arguments.push_back(trace);
  }
  if (!request.job.empty()) {
    arguments.push_back("--job");
    arguments.push_back(request.job);
  }
  arguments.push_back(image);
  return arguments;
}

}  // namespace

PreparedStation::PreparedStation() = default;
PreparedStation::PreparedStation(PreparedStation&&) noexcept = default;
PreparedStation::~PreparedStation() = default;

void PreparedStation::Start(Station& station, std::function<void(const std::string&)> tell) {
  if (writer_) {
    UnitRecord shared = SharedFields(image_);
    if (job_) StampJob(shared, *job_);
    recording_ =
        std::make_unique<StationRecording>(*writer_, std::move(shared), station, std::move(tell));
  }
  for (std::size_t i = 0; i < arguments_.size(); ++i) station.Start(i, flasher_, arguments_[i]);
}

Result<PreparedStation, StartRefusal> PrepareStation(const StationRequest& asked) {
  // Every place shows a port in one spelling, however it was typed.
  StationRequest request = asked;
  for (std::string& port : request.ports) port = TypedPortName(port);
  if (const Result<> ports = CheckPorts(request); !ports) {
    return Refuse(StartStep::Ports, ports.Reason(), ExitUsage);
  }

  std::optional<CheckedJob> job;
  if (!request.job.empty()) {
    Result<CheckedJob> checked = CheckJob(request.job, BenchTrustFolder());
    if (!checked) return Refuse(StartStep::Job, checked.Reason(), ExitJobRefused);
    job = std::move(checked).Value();
    if (request.askUnitForJob && RequiresSerial(job->manifest)) request.askUnit = true;
  } else if (ProductionMode()) {
    return Refuse(StartStep::Job, BareImageInProduction(), ExitJobRefused);
  }
  Result<CheckedImage> image = job                     ? Result<CheckedImage>(job->image)
                               : request.image.empty() ? Refused(Message("no file"))
                                                       : CheckImage(request.image);
  if (!image) return Refuse(StartStep::Image, image.Reason(), ExitImageRefused);
  if (const Result<> traces = CheckTraces(request); !traces) {
    return Refuse(StartStep::Trace, traces.Reason(), ExitUsage);
  }
  std::error_code unknown;
  if (!std::filesystem::exists(host::PathOfUtf8(request.flasher), unknown)) {
    return Refuse(StartStep::Flasher, request.flasher, ExitFailed);
  }
  PreparedStation prepared;
  if (request.records) {
    Result<std::unique_ptr<RecordWriter>> writer =
        OpenRecording(request.records->where, request.records->spool);
    if (!writer) return Refuse(StartStep::Records, writer.Reason(), ExitRecords);
    prepared.writer_ = std::move(writer).Value();
  }
  prepared.folder_ = std::make_unique<PrivateFolder>();
  Result<std::vector<std::string>> copies =
      CopyImageForPorts(*prepared.folder_, *image, request.ports.size());
  if (!copies) return Refuse(StartStep::Copies, copies.Reason(), ExitFailed);
  for (std::size_t i = 0; i < request.ports.size(); ++i) {
    const std::string& port = request.ports[i];
    const std::string trace = request.trace.empty() ? "" : TraceFileForPort(request.trace, port);
    prepared.arguments_.push_back(ChildArguments(request, port, trace, (*copies)[i]));
  }
  prepared.ports_ = request.ports;
  prepared.asksUnit_ = request.askUnit;
  prepared.flasher_ = request.flasher;
  prepared.board_ = std::make_unique<StationBoard>(request.ports, image->length);
  prepared.image_ = std::move(image).Value();
  prepared.job_ = std::move(job);
  return prepared;
}
