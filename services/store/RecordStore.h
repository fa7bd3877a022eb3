#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/result/Result.h"
#include "services/store/UnitRecord.h"

// Where a bench's unit records are kept: an SQLite file, or a PostgreSQL server shared by
// several benches. Both hold the same schema, created on first use and upgraded in place;
// every statement is prepared, every value bound. Failure is reported by result with a
// problem in a few English words; nothing throws.
// Texts are kept as well-formed UTF-8 on both engines alike: each NUL and each byte that is
// not part of well-formed UTF-8 is stored as U+FFFD, since PostgreSQL takes neither. Filters
// are read the same way.

// Which rows `List`, `Each` and `Summarize` give; an empty field does not filter.
struct RecordFilter {
  // Rows started at or after `since` and before `until`: instants in the stored form,
  // "2026-12-17T08:00:00.000Z", which sorts as the instants do.
  std::string since;
  std::string until;
  // The port as named, or the device it was; in any case.
  std::string port;
  // Another name of that port, matched the same way: the device it names now.
  std::string portDevice;
  std::string serial;
  std::string outcome;
  // The image's file name (as given, or its last part) or a prefix of its SHA-256.
  std::string image;
  // The units run from the job of this name.
  std::string job;
  // The attempts of the unit with this serial on its label, in any case.
  std::string unit;
  // The units of these ids alone.
  std::vector<std::string> ids;
  // The rows of this bench (its host name, exactly).
  std::string host;
  // The rows whose version line before or after holds this text.
  std::string version;
  // The attempts of the units with these serials, in any case.
  std::vector<std::string> units;
  // The newest rows alone, this many; 0 for all.
  std::size_t newest = 0;
  bool operator==(const RecordFilter&) const = default;
};

// The rows alike in their adapter's serial number, device and outcome: how many, and their
// blocks and missed acknowledgements summed. A count below zero takes rows away.
struct RecordGroup {
  std::string usbSerial;
  std::string device;
  std::string outcome;
  std::int64_t units = 0;
  std::int64_t blocks = 0;
  std::int64_t missedAcks = 0;
};

// The rows alike in their bench, adapter, image, outcome and (of a failed row) error and
// reason: how many, and their blocks and missed acknowledgements summed.
struct RecordTally {
  std::string host;
  std::string usbSerial;
  std::string device;
  std::string imageFile;
  std::string outcome;
  std::string error;
  std::string reason;
  std::int64_t units = 0;
  std::int64_t blocks = 0;
  std::int64_t missedAcks = 0;
  bool operator==(const RecordTally&) const = default;
};

// The rows of one outcome that started in one quarter of an hour, "2026-12-17T08:45" (UTC).
struct QuarterTally {
  std::string quarter;
  std::string outcome;
  std::int64_t units = 0;
  bool operator==(const QuarterTally&) const = default;
};

// The units named by their serial (the rows of one serial are its attempts) whose first
// attempt was on one bench and adapter, from one job: how many, how many were updated at
// that first attempt, and how many at any attempt. A count below zero takes units away.
struct UnitYield {
  std::string host;
  std::string usbSerial;
  std::string device;
  std::int64_t units = 0;
  std::int64_t firstPass = 0;
  std::int64_t updated = 0;
  std::string jobName;
  std::string jobSha256;
  bool operator==(const UnitYield&) const = default;
};

// A unit whose row is in progress, with the lease its writer holds on it: the writer's id
// and whether the lease ran out by the store's own clock. A row written before leases
// existed has no writer.
struct OpenUnit {
  UnitRecord row;
  std::string writer;
  bool leaseExpired = false;
};

// Why a store did not take a row. `rowRefused`: the row itself is against the store's rules
// (a constraint, a text or size the database cannot hold), so that no later try takes it;
// otherwise the store takes no row now.
struct PutRefusal {
  std::string reason;
  bool rowRefused = false;
};
using PutResult = Result<std::monostate, PutRefusal>;

class RecordStore {
 public:
  virtual ~RecordStore() = default;
  // Writes the row whole, unless the store holds a later state of its unit (see
  // Supersedes). A row in progress carries a lease of `writer` for LeaseMs from now by the
  // store's clock, which writing it again renews; a row that is over drops its lease.
  virtual PutResult Put(const UnitRecord& record, const std::string& writer) = 0;
  // Writes `rows` as Put does each, in their order: refused at the first it does not take,
  // with `rowRefused` when one of them is against the store's rules, which Put then tells
  // apart (the rows before it may be taken, and are taken again harmlessly). A server takes
  // them all or none, in a few round trips however many they are; a file, one by one.
  virtual PutResult PutAll(const std::vector<UnitRecord>& rows, const std::string& writer);
  // Every row in progress, oldest first.
  virtual Result<std::vector<OpenUnit>> OpenUnits() = 0;
  // The rows of `ids` that are still in progress become "interrupted".
  virtual Result<> MarkInterrupted(const std::vector<std::string>& ids) = 0;
  // The rows that pass `filter`, oldest first.
  virtual Result<std::vector<UnitRecord>> List(const RecordFilter& filter) = 0;
  // The same rows in the same order, each handed to `row` as it is read: none is kept.
  virtual Result<> Each(const RecordFilter& filter,
                        const std::function<void(const UnitRecord&)>& row) = 0;
  // The tallies of the rows that pass `filter`, summed by the store.
  virtual Result<std::vector<RecordTally>> Tally(const RecordFilter& filter) = 0;
  // Their outcomes per quarter of an hour.
  virtual Result<std::vector<QuarterTally>> TallyQuarters(const RecordFilter& filter) = 0;
  // Their groups: the tallies summed per adapter's serial number, device and outcome.
  Result<std::vector<RecordGroup>> Summarize(const RecordFilter& filter);
  // The yields of the units among those rows, reckoned by the store: each unit at its first
  // attempt among them.
  virtual Result<std::vector<UnitYield>> SummarizeUnits(const RecordFilter& filter) = 0;
  // What the store is for a person, never with a password: "the record file /x/units.sqlite",
  // "the record server postgresql://kav@db/bench".
  virtual std::string Shown() const = 0;
  // The same for every name of one store, and for no other: what its spools are named by.
  virtual std::string Identity() const = 0;
};

// The groups that `tallies` sum.
std::vector<RecordGroup> GroupsOf(const std::vector<RecordTally>& tallies);

// How long a lease on a unit in progress lasts, and how often its writer renews it. A
// writer that another machine cannot see is taken for dead once its lease has run out.
inline constexpr std::int64_t LeaseMs = 30000;
inline constexpr std::int64_t LeaseRenewMs = 5000;

// Whether `newer` may replace `older`, two states of one unit: a unit that has ended never
// goes back to in progress, and an outcome of the run itself is never replaced, not even
// by "interrupted", which only ever guesses.
bool Supersedes(const UnitRecord& newer, const UnitRecord& older);

// How long a record server is waited for at most: to connect, for each statement's answer,
// and for the lock that the schema is set up under (which the server itself gives up at half
// of it, so that its own reason comes first). A server that lets it pass is taken as one
// that does not answer: the call is refused as for a server that cannot be reached, and its
// connection is dropped.
inline constexpr std::chrono::milliseconds StoreWaitAtMost{5000};

// What the store is opened for: writing units (a server that cannot be reached is an
// error), writing units while a server that cannot be reached is no reason not to start
// (the server is not asked until the first write), or reading, which changes nothing and
// makes nothing.
enum class StoreUse { Write, WriteUnreachable, Read };

// The store named by `where`: "postgresql://..." (or "postgres://...", the scheme in any
// case) or libpq's keyword form ("host=db dbname=bench") for a server, else the path of an
// SQLite file, created with its folder when missing
// unless reading. Refused when `where` is a URL of another scheme (nothing is made), the
// server's address cannot be read, it cannot be opened, the server cannot be reached (unless
// allowed), or the schema is newer than this program's. The reason never holds a password.
// A server is waited for `waitAtMost` at most, each time.
Result<std::unique_ptr<RecordStore>> OpenRecordStore(
    const std::string& where, StoreUse use, std::chrono::milliseconds waitAtMost = StoreWaitAtMost);
