#pragma once

#include <cstddef>
#include <string>

// Where a station's scans go (ScanRouter): its ports' runs, and the line where the station
// says what it did with them. From any thread.
class ScanOutlet {
 public:
  virtual ~ScanOutlet() = default;
  // The serial of the next unit of port `index`'s run.
  virtual void GiveUnit(std::size_t index, const std::string& serial) = 0;
  // Asks port `index`'s run for the serial given last back; the run says whether it was.
  virtual void Withdraw(std::size_t index) = 0;
  // Stops port `index`'s run: once the scans have ended, one waiting for a serial.
  virtual void RequestStop(std::size_t index) = 0;
  virtual void Notice(const std::string& text) = 0;
};
