#include "services/station/StationSetup.h"

#include <set>

std::string StationPortsUsageProblem(const std::vector<std::string>& ports, bool portsMayCome,
                                     const PresentPorts& present) {
  std::set<std::string> seen;
  for (const std::string& port : ports) {
    if (!seen.insert(port).second) return "port " + port + " is given twice";
  }
  // Two names of one port would have one run refused, or wait for ever on a fixture.
  return CheckStationPorts(ports, portsMayCome, present).Reason();
}

std::vector<std::string> StationChildArguments(const std::string& port, bool continuous,
                                               const std::string& trace, const std::string& image) {
  std::vector<std::string> arguments = {"flash", "--station-child", "--port", port};
  if (continuous) arguments.push_back("--continuous");
  if (!trace.empty()) {
    arguments.push_back("--trace");
    arguments.push_back(trace);
  }
  arguments.push_back(image);
  return arguments;
}

StationRecording::StationRecording(std::unique_ptr<RecordWriter> writer,
                                   const std::string& imageFile, Station& station,
                                   std::function<void(const std::string&)> tell)
    : writer_(std::move(writer)) {
  recorder_.emplace([this](const UnitRecord& row) { writer_->Write(row); }, SharedFields(imageFile),
                    host::ListSerialPorts);
  writer_->Start(std::move(tell), [this] { return recorder_->OpenRows(EventTime::Now()); });
  station.Follow(*recorder_);
}

StationRecording::~StationRecording() { writer_->Close(); }
