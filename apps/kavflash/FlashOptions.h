#pragma once

#include <string>
#include <vector>

// What `kavflash flash` is asked to do.
struct FlashOptions {
  // One port, or several for a station; none: the only USB serial port.
  std::vector<std::string> ports;
  std::string image;
  // A signed job, in place of the image; for a station's run, `image` is the station's copy
  // of the job's image for the port.
  std::string job;
  bool repeat = false;
  bool json = false;
  // A bench fixture: update each unit put on it, until stopped.
  bool continuous = false;
  // Run as one port of a station: JSON events, and "cancel" lines on the input.
  bool stationChild = false;
  // Keep a record of every unit: in `recordIn` (a file or a server's URL; empty, the
  // default file). `spool`: a record server that cannot be reached does not stop the run.
  bool record = false;
  std::string recordIn;
  bool spool = false;
  // Trace the wire into this file; a station's ports each into their own.
  std::string trace;
  // The serial on the label of the one unit (--unit), or a scan before each unit
  // (--ask-unit); `again`: a unit already updated with the job or image is updated again.
  std::string unit;
  bool askUnit = false;
  bool again = false;
  // A station's run with --ask-unit: the station's records, which the serials are held to
  // (`unitsRecordedIn`, empty: the default file), when `unitsRecorded`.
  bool unitsRecorded = false;
  std::string unitsRecordedIn;
};
