#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/ports/PortLookup.h"
#include "services/recording/RecordWriter.h"
#include "services/recording/UnitRecorder.h"
#include "services/station/Station.h"

// What every program that runs a station prepares before its runs start, and how it
// starts them: kavflash's station and kavstation's window share these.

// Why a station cannot have these ports, or empty: one name given twice, or two names of
// one port. With `portsMayCome` a name that names no port now is no problem: its run says
// so on its own port.
std::string StationPortsUsageProblem(const std::vector<std::string>& ports, bool portsMayCome,
                                     const PresentPorts& present);

// The arguments of kavflash for one port's run in a station: `port` as the station names
// it, the port's own copy of the image and, when not empty, its own trace file.
std::vector<std::string> StationChildArguments(const std::string& port, bool continuous,
                                               const std::string& trace, const std::string& image);

// Every unit of a station recorded into `writer`'s store, the same rows as one run's; the
// writer's notices go to `tell`. Closes the writer before its recorder goes, since the
// writer asks the recorder for the units in progress until then.
class StationRecording {
 public:
  StationRecording(std::unique_ptr<RecordWriter> writer, const std::string& imageFile,
                   Station& station, std::function<void(const std::string&)> tell);
  ~StationRecording();
  StationRecording(const StationRecording&) = delete;
  StationRecording& operator=(const StationRecording&) = delete;

 private:
  std::unique_ptr<RecordWriter> writer_;
  std::optional<UnitRecorder> recorder_;
};
