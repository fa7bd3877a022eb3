#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/recording/RecordWriter.h"
#include "services/result/Result.h"
#include "services/store/RecordStore.h"

// Where kavflash keeps its records when --record names no place: units.sqlite in its folder
// of the user's data; the spools of every store and the locks of their writers beside it.
// Each is empty when the user has no such folder, never a place in the current folder.
std::string DefaultRecordFile();
// `name` in that folder, written with its separators.
std::string InDataFolder(const std::string& name);
std::string SpoolFolder();
// Why a record kept where --record names no place cannot be kept: there is no such folder.
std::string NoDataFolder();

// Whether `where` names a record server rather than a file.
bool NamesRecordServer(const std::string& where);

// The writer, not started yet, of the store that --record names (empty: the default file),
// for a run. With `spool`, a server that cannot be reached is no reason not to start.
// Refused when the store cannot be used.
Result<std::unique_ptr<RecordWriter>> OpenRecording(const std::string& where, bool spool);
// The same with `spool`, for a program that cannot refuse a unit: a record file that cannot
// be opened yet is tried again at each write, and its rows wait in the spool meanwhile.
// Refused only when `where` names no store at all.
Result<std::unique_ptr<RecordWriter>> OpenRecordingAnyway(const std::string& where);

// What a read of the records found, and what the operator is to be told of it.
struct RecordsRead {
  std::vector<UnitRecord> rows;
  // In the order they came up.
  std::vector<std::string> notices;
};

// The rows of the store `from` names (empty: the default file) that pass `filter`, as they
// stand: a unit whose row waits in a spool is shown as the spool has it, and a unit in
// progress whose writer has gone as interrupted, which a notice tells. Spooled rows that
// cannot be read are left out, with a notice. Reads only: makes and changes nothing.
// Refused when the store cannot be read.
Result<RecordsRead> ReadRecords(const std::string& from, const RecordFilter& filter);

// The same rows, given one at a time or summed by the store, never all held at once. The
// units it shows otherwise than the store has them (spooled, or their writer gone), which
// are few, are looked at when it is opened and laid over the store's rows as they come.
class StoredRecords {
 public:
  // Refused as ReadRecords is.
  static Result<std::unique_ptr<StoredRecords>> Open(const std::string& from,
                                                     const RecordFilter& filter);
  // What the operator is to be told, in the order it came up.
  const std::vector<std::string>& Notices() const { return notices_; }
  // Each row, oldest first; again on each call. With the filter's `newest`, at least those
  // newest, and some older ones laid over.
  Result<> Each(const std::function<void(const UnitRecord&)>& row);
  // The rows' groups, for SummarizeGroups.
  Result<std::vector<RecordGroup>> Groups();
  // Their tallies, and their outcomes per quarter hour.
  Result<std::vector<RecordTally>> Tallies();
  Result<std::vector<QuarterTally>> Quarters();
  // The yields of their units, for SummarizeYields, each unit's attempts as shown.
  Result<std::vector<UnitYield>> Yields();

 private:
  StoredRecords(std::unique_ptr<RecordStore> store, const RecordFilter& filter)
      : store_(std::move(store)), filter_(filter) {}
  Result<> LayOver();
  // What the store sums of its rows, with `sum` of the rows laid over: those the store has
  // taken away and those shown added.
  template <class Figure>
  Result<std::vector<Figure>> LaidOver(
      const std::function<Result<std::vector<Figure>>(RecordStore&, const RecordFilter&)>& sum);

  std::unique_ptr<RecordStore> store_;
  RecordFilter filter_;
  std::vector<std::string> notices_;
  // The units laid over, by id, and of them, as they are shown and pass the filter (oldest
  // first) and as the store has them and they pass it.
  std::set<std::string> over_;
  std::vector<UnitRecord> shown_;
  std::vector<UnitRecord> hidden_;
};

// A store in memory that holds `rows`: what a filter or sum of the store's own runs over.
Result<std::unique_ptr<RecordStore>> StoreInMemory(const std::vector<UnitRecord>& rows);

// What the operator is told of a unit whose program ended before it did.
std::string InterruptedNotice(const UnitRecord& unit);
