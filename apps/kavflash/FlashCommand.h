#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/recording/RecordWriter.h"

struct FlashOptions {
  // One port, or several for a station; none: the only USB serial port.
  std::vector<std::string> ports;
  std::string image;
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
};

// `kavflash flash`: one update run (or one per unit with --repeat or --continuous) on the
// worker, as the wizard's start page starts it; with several ports, a station that runs
// one child per port. Without a port it takes the only USB serial port. Returns the exit
// code.
int RunFlash(FlashOptions options);

// The writer of `flash --record`'s store, opened as its options ask and not started yet;
// nothing when they do not ask for records, or (after saying why) when the store cannot be
// used.
std::unique_ptr<RecordWriter> OpenRecordingIfAsked(const FlashOptions& options);

// Ends a recording before its recorder goes, since the writer asks the recorder for the
// units in progress until then.
struct RecordingScope {
  RecordWriter* writer;
  ~RecordingScope() {
    if (writer != nullptr) writer->Close();
  }
};
