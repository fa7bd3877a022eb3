#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/runs/UnitTally.h"
#include "services/store/RecordStore.h"

// The units a bench has recorded, as a table, CSV or JSON, and a summary per adapter (or
// port) of how often its units failed and how many acknowledgements they missed: a line's
// trouble, kept across days.

enum class RecordsForm { Table, Csv, Json };

// One adapter's (or, for a port without one, one port's) units together.
struct AdapterSummary {
  // "serial=FT4AB12" for an adapter with a serial number, else the device.
  std::string adapter;
  UnitTally units;
  std::int64_t blocks = 0;
  std::int64_t missedAcks = 0;
  double missedAcksPer1000Blocks = 0;
  bool lineTrouble = false;
};

std::vector<AdapterSummary> SummarizeByAdapter(const std::vector<UnitRecord>& rows);

// The rows in each form, as printed.
std::string RecordsTable(const std::vector<UnitRecord>& rows);
std::string RecordsCsv(const std::vector<UnitRecord>& rows);
std::string RecordsJson(const std::vector<UnitRecord>& rows);
std::string SummaryTable(const std::vector<AdapterSummary>& summary);
std::string SummaryCsv(const std::vector<AdapterSummary>& summary);
std::string SummaryJson(const std::vector<AdapterSummary>& summary);

// The rows, or the summary, in `form`.
std::string RecordsInForm(RecordsForm form, const std::vector<UnitRecord>& rows);
std::string SummaryInForm(RecordsForm form, const std::vector<AdapterSummary>& summary);
