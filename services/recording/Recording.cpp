/*
 * Opens the store that unit records go to, with the writer and spool beside it, and reads records
 * back as they stand now rather than as the store last heard of them. Reading goes through Open,
 * which finds the store and at once runs LayOver; that fills the set of ids laid over and two row
 * lists, the store's version of those units and the version to show. Each, the tallies and the
 * yields then correct what the store answers with these three, so they hold only after LayOver has
 * succeeded. Small SQLite stores in memory filter and sum the loose rows by the store's own rules.
 */
#include "services/recording/Recording.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "platform/host/DataFolder.h"
#include "platform/host/Files.h"
#include "platform/host/ProcessRunning.h"
#include "services/recording/RecordsReport.h"
#include "services/store/Liveness.h"
#include "services/store/ReopeningStore.h"
#include "services/store/Schema.h"
#include "services/store/ServerUrl.h"
#include "services/store/SqliteStore.h"
#include "services/store/UnitOutcome.h"
#include "services/text/Catalog.h"

namespace {

// The spooled rows of `store` that pass `filter`: the same filter, run by an SQLite store
// in memory that holds them. A spool whose writer has ended shows its units as the next
// writer delivers them; `interrupted` gets the ids of those it shows as interrupted.
Result<std::vector<UnitRecord>> SpooledRows(const RecordStore& store,
                                            const records::SpoolFolder& spools,
                                            const RecordFilter& filter,
                                            std::set<std::string>& interrupted) {
  // Grouped by writer because whether a spool's rows count as ended is settled for the writer as a
  // whole, from its lock.
  std::map<std::string, std::vector<UnitRecord>> byWriter;
  for (records::SpooledRow& spooled : spools.Waiting(store.Identity())) {
    byWriter[spooled.writer].push_back(std::move(spooled.row));
  }
  if (byWriter.empty()) return std::vector<UnitRecord>{};
  std::vector<UnitRecord> waiting;
  for (auto& [writer, rows] : byWriter) {
    // A held lock means the writer still runs, so its rows stay as spooled; with any other state
    // they are turned into what delivery would make of them.
    if (spools.StateOf(writer) != host::LockState::Held) {
      records::EndedSpool ended = records::RowsOfEndedWriter(rows);
      rows = std::move(ended.rows);
      interrupted.merge(ended.interrupted);
    }
    waiting.insert(waiting.end(), rows.begin(), rows.end());
  }
  const Result<std::unique_ptr<RecordStore>> memory = StoreInMemory(waiting);
  if (!memory) return memory.WhyNot();
  return (*memory)->List(filter);
}

}  // namespace

Result<std::unique_ptr<RecordStore>> StoreInMemory(const std::vector<UnitRecord>& rows) {
  Result<std::unique_ptr<records::SqliteStore>> memory =
      records::SqliteStore::Open(":memory:", StoreUse::Write);
  if (!memory) return memory.WhyNot();
  // One row that is not taken refuses the whole store, so no sum or list is made from part of the
  // rows.
  for (const UnitRecord& row : rows) {
    if (const PutResult put = (*memory)->Put(row, {}); !put) return Refused(put.Reason());
  }
  return std::unique_ptr<RecordStore>(std::move(memory).Value());
}

namespace {

// The id settles equal start times. LayOver sorts with this order and Each merges by it, so the
// two must keep using the same one.
bool EarlierRow(const UnitRecord& a, const UnitRecord& b) {
  return std::tie(a.startedAt, a.id) < std::tie(b.startedAt, b.id);
}

}  // namespace

std::string InDataFolder(const std::string& name) {
  const std::string data = host::UserDataFolder();
  if (data.empty()) return {};
  // The separator follows the folder's own path: C:\Data gives C:\Data\kavflash\spool, while
  // /home/u/data gives /home/u/data/kavflash/spool.
  const char separator = data.find('\\') != std::string::npos ? '\\' : '/';
  return data + separator + "kavflash" + separator + name;
}

std::string DefaultRecordFile() { return InDataFolder("units.sqlite"); }

std::string SpoolFolder() { return InDataFolder("spool"); }

std::string NoDataFolder() {
  return Message(
      "this user has no folder for kavflash's records (no HOME, no XDG_DATA_HOME and no home "
      "of its own): name the place for them with --record");
}

bool NamesRecordServer(const std::string& where) { return records::IsServerAddress(where); }

std::string InterruptedNotice(const UnitRecord& unit) {
  return Message(
      "the unit started on {1} at {2} was interrupted: its program ended before the unit did; it "
      "may be left unprogrammed",
      {unit.device, unit.startedAt});
}

namespace {

// Each writer gets a new random id, so two programs writing to one store do not share a spool.
std::unique_ptr<RecordWriter> WriterOf(std::unique_ptr<RecordStore> store) {
  return std::make_unique<RecordWriter>(
      std::move(store),
      std::make_unique<records::SpoolFolder>(host::PathOfUtf8(SpoolFolder()), records::RandomId()));
}

}  // namespace

Result<std::unique_ptr<RecordWriter>> OpenRecording(const std::string& where, bool spool) {
  const std::string named = where.empty() ? DefaultRecordFile() : where;
  if (named.empty()) return Refused(NoDataFolder());
  Result<std::unique_ptr<RecordStore>> store =
      OpenRecordStore(named, spool ? StoreUse::WriteUnreachable : StoreUse::Write);
  if (!store) return store.WhyNot();
  return WriterOf(std::move(store).Value());
}

Result<std::unique_ptr<RecordWriter>> OpenRecordingAnyway(const std::string& where) {
  Result<std::unique_ptr<RecordWriter>> opened = OpenRecording(where, true);
  const std::string named = where.empty() ? DefaultRecordFile() : where;
  // Only a record file goes on to the reopening store. A server address that still failed, or a
  // name whose scheme is refused, returns the first refusal unchanged.
  if (opened || NamesRecordServer(named) || !records::CheckScheme(named)) return opened;
  return WriterOf(std::make_unique<records::ReopeningStore>(named));
}

Result<RecordsRead> ReadRecords(const std::string& from, const RecordFilter& filter) {
  Result<std::unique_ptr<StoredRecords>> records = StoredRecords::Open(from, filter);
  if (!records) return records.WhyNot();
  RecordsRead read;
  read.notices = (*records)->Notices();
  // Each may fail after some rows were given; the rows gathered so far are then dropped and the
  // read is refused.
  if (const Result<> each =
          (*records)->Each([&](const UnitRecord& row) { read.rows.push_back(row); });
      !each) {
    return each.WhyNot();
  }
  return read;
}

Result<std::unique_ptr<StoredRecords>> StoredRecords::Open(const std::string& from,
                                                           const RecordFilter& filter) {
  const std::string named = from.empty() ? DefaultRecordFile() : from;
  if (named.empty()) return Refused(NoDataFolder());
  // Reading makes no file: a mistyped name would only show an empty record.
  std::error_code unknown;
  // With the error code passed in, exists does not throw: a path that cannot be examined gives
  // false and is refused like a missing file.
  if (!NamesRecordServer(named) && !std::filesystem::exists(host::PathOfUtf8(named), unknown)) {
    return Refused(
        Message("there is no record file {1}; kavflash flash --record keeps one", {named}));
  }
  Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(named, StoreUse::Read);
  if (!store) return store.WhyNot();
  std::unique_ptr<StoredRecords> records(new StoredRecords(std::move(store).Value(), filter));
  if (const Result<> laid = records->LayOver(); !laid) return laid.WhyNot();
  return records;
}

// Gathers the units that spools or vanished writers change, fetches the store's rows of them,
// settles one row per unit, tells of the interrupted ones and only then applies the outcome
// filter.
Result<> StoredRecords::LayOver() {
  // A unit's outcome is known only once the spools and the writers are looked at.
  RecordFilter anyOutcome = filter_;
  // Say the filter asks for interrupted units: one whose writer has gone is still in progress in
  // the store, and would be missed if the outcome were filtered here.
  anyOutcome.outcome.clear();
  const Result<std::vector<OpenUnit>> open = store_->OpenUnits();
  if (!open) return open.WhyNot();
  const records::SpoolFolder spools(host::PathOfUtf8(SpoolFolder()), {});
  std::set<std::string> endedInSpool;
  Result<std::vector<UnitRecord>> spooled = SpooledRows(*store_, spools, anyOutcome, endedInSpool);
  if (!spooled) {
    // An unreadable spool costs only a notice: the store's rows are still shown, and abandoned
    // units are still looked for.
    notices_.push_back(Message("the spooled records cannot be read: {1}", {spooled.Reason()}));
    spooled = std::vector<UnitRecord>{};
  }
  // Points into `open`, which must stay alive and unchanged until the last loop over these units.
  std::vector<const OpenUnit*> abandoned;
  for (const OpenUnit& unit : *open) {
    if (records::UnitAbandoned(unit, spools.StateOf(unit.writer), host::HostName(),
                               host::ProcessRunning)) {
      abandoned.push_back(&unit);
    }
  }
  // A set, so a unit both spooled and abandoned is asked for and counted once.
  for (const UnitRecord& row : *spooled) over_.insert(row.id);
  for (const OpenUnit* unit : abandoned) over_.insert(unit->row.id);
  // The store's rows of those units, a few at a time: a statement takes only so many values.
  constexpr std::size_t IdsAtOnce = 500;
  std::map<std::string, UnitRecord> units;
  for (auto at = over_.begin(); at != over_.end();) {
    RecordFilter some = anyOutcome;
    // The inner loop moves `at` on, which also ends the outer one: 1200 ids are asked for as 500,
    // 500 and 200.
    for (; at != over_.end() && some.ids.size() < IdsAtOnce; ++at) some.ids.push_back(*at);
    if (const Result<> each = store_->Each(some,
                                           [&](const UnitRecord& row) {
                                             units.emplace(row.id, row);
                                             hidden_.push_back(row);
                                           });
        !each) {
      return each;
    }
  }
  for (UnitRecord& row : *spooled) {
    // A unit the store has no row of is taken from the spool as it is. Otherwise the store's row
    // stays unless the spooled one supersedes it. The emplace copies, so `row` can still be moved
    // from below.
    const auto [at, fresh] = units.emplace(row.id, row);
    if (!fresh && Supersedes(row, at->second)) at->second = std::move(row);
  }
  for (const OpenUnit* unit : abandoned) {
    const auto at = units.find(unit->row.id);
    // The unit may be absent because its row does not pass the rest of the filter, or may already
    // have an end from the spool, which must not be overwritten with interrupted.
    if (at == units.end() || at->second.outcome != UnitOutcomeName(UnitOutcome::InProgress)) {
      continue;
    }
    at->second.outcome = UnitOutcomeName(UnitOutcome::Interrupted);
    endedInSpool.insert(unit->row.id);
  }
  std::vector<const UnitRecord*> ended;
  for (const auto& [id, row] : units) {
    // A unit the spool showed as interrupted may have lost to a store row with another outcome; it
    // then gets no notice.
    if (endedInSpool.contains(id) && row.outcome == UnitOutcomeName(UnitOutcome::Interrupted)) {
      ended.push_back(&row);
    }
  }
  std::sort(ended.begin(), ended.end(),
            [](const UnitRecord* a, const UnitRecord* b) { return EarlierRow(*a, *b); });
  // Told before the outcome filter, so a reader who asks only for failed units still hears of the
  // interrupted ones.
  for (const UnitRecord* row : ended) notices_.push_back(InterruptedNotice(*row));
  const auto passes = [&](const UnitRecord& row) {
    return filter_.outcome.empty() || row.outcome == filter_.outcome;
  };
  // The store's sums under the filter never counted rows whose stored outcome fails it, so taking
  // them away would subtract too much. With a filter for interrupted, a unit stored as in progress
  // leaves this list but enters the shown one.
  std::erase_if(hidden_, [&](const UnitRecord& row) { return !passes(row); });
  for (auto& [id, row] : units) {
    // Empties the rows of `units`, to which `ended` points, so this has to follow the notices.
    if (passes(row)) shown_.push_back(std::move(row));
  }
  std::sort(shown_.begin(), shown_.end(), EarlierRow);
  return {};
}

// Merges two sorted streams, the store's rows and the shown ones. If the store fails midway, the
// rows already given stay given and the remaining shown ones are not.
Result<> StoredRecords::Each(const std::function<void(const UnitRecord&)>& row) {
  auto next = shown_.begin();
  // Of the newest, as many more as may be laid over.
  RecordFilter asked = filter_;
  // Rows laid over are skipped below, so they must not use up the number asked for: newest 10 with
  // 3 units laid over asks for 13, of which at most 3 are dropped.
  if (asked.newest > 0) asked.newest += over_.size();
  const Result<> each = store_->Each(asked, [&](const UnitRecord& stored) {
    // Skipped even when nothing replaces it: the unit's settled outcome may no longer pass the
    // filter.
    if (over_.contains(stored.id)) return;
    for (; next != shown_.end() && EarlierRow(*next, stored); ++next) row(*next);
    row(stored);
  });
  if (!each) return each;
  // What is left starts after the last stored row, or the store gave none.
  for (; next != shown_.end(); ++next) row(*next);
  return {};
}

namespace {

// Only the counts change sign; the fields that say what is counted stay, so that a negative figure
// meets its positive one when they are added up.
void Scale(RecordTally& tally, std::int64_t sign) {
  tally.units *= sign;
  tally.blocks *= sign;
  tally.missedAcks *= sign;
}

void Scale(QuarterTally& tally, std::int64_t sign) { tally.units *= sign; }

void Scale(UnitYield& yield, std::int64_t sign) {
  yield.units *= sign;
  yield.firstPass *= sign;
  yield.updated *= sign;
}

// The figures of `rows` as the store reckons them, each count times `sign`.
template <class Figure>
Result<std::vector<Figure>> FiguresOf(
    const std::vector<UnitRecord>& rows, std::int64_t sign,
    const std::function<Result<std::vector<Figure>>(RecordStore&, const RecordFilter&)>& sum) {
  if (rows.empty()) return std::vector<Figure>{};
  const Result<std::unique_ptr<RecordStore>> memory = StoreInMemory(rows);
  if (!memory) return memory.WhyNot();
  // The empty filter is enough, as the callers pass only rows already chosen.
  Result<std::vector<Figure>> figures = sum(**memory, {});
  if (!figures) return figures;
  for (Figure& figure : *figures) Scale(figure, sign);
  return figures;
}

// Appends without joining equal keys; whoever adds the figures up does that. Taking a Result lets
// a failed FiguresOf pass straight through.
template <class Figure>
Result<> Add(std::vector<Figure>& to, const Result<std::vector<Figure>>& more) {
  if (!more) return more.WhyNot();
  to.insert(to.end(), more->begin(), more->end());
  return {};
}

}  // namespace

// Corrects by adding entries, not by changing the store's. If the store counts 12 units in
// progress and one of them is now interrupted, the list holds 12, then -1 for in progress, then +1
// for interrupted.
template <class Figure>
Result<std::vector<Figure>> StoredRecords::LaidOver(
    const std::function<Result<std::vector<Figure>>(RecordStore&, const RecordFilter&)>& sum) {
  Result<std::vector<Figure>> figures = sum(*store_, filter_);
  if (!figures) return figures;
  if (const Result<> taken = Add(*figures, FiguresOf(hidden_, -1, sum)); !taken) {
    return taken.WhyNot();
  }
  if (const Result<> added = Add(*figures, FiguresOf(shown_, 1, sum)); !added) {
    return added.WhyNot();
  }
  return figures;
}

Result<std::vector<RecordTally>> StoredRecords::Tallies() {
  // The figure type is named because it cannot be deduced from a lambda passed as a std::function.
  return LaidOver<RecordTally>(
      [](RecordStore& store, const RecordFilter& filter) { return store.Tally(filter); });
}

Result<std::vector<QuarterTally>> StoredRecords::Quarters() {
  return LaidOver<QuarterTally>(
      [](RecordStore& store, const RecordFilter& filter) { return store.TallyQuarters(filter); });
}

Result<std::vector<RecordGroup>> StoredRecords::Groups() {
  const Result<std::vector<RecordTally>> tallies = Tallies();
  if (!tallies) return tallies.WhyNot();
  return GroupsOf(*tallies);
}

// LaidOver's correction row by row does not do here: whether a unit passed first time depends on
// its attempts taken together.
Result<std::vector<UnitYield>> StoredRecords::Yields() {
  Result<std::vector<UnitYield>> yields = store_->SummarizeUnits(filter_);
  if (!yields) return yields;
  // A unit is reckoned whole: every unit with an attempt laid over is taken away as the store
  // has its attempts, and added as they are shown.
  std::set<std::string> serials;
  for (const std::vector<UnitRecord>* rows : {&hidden_, &shown_}) {
    for (const UnitRecord& row : *rows) {
      // Without a serial, attempts cannot be joined into one unit, so such rows are left out of
      // both sides.
      if (!row.unitSerial.empty()) serials.insert(row.unitSerial);
    }
  }
  std::vector<UnitRecord> stored;
  constexpr std::size_t SerialsAtOnce = 500;
  for (auto at = serials.begin(); at != serials.end();) {
    // Keeps the rest of the filter, so the attempts taken away are chosen as those the store
    // summed.
    RecordFilter some = filter_;
    some.units.clear();
    for (; at != serials.end() && some.units.size() < SerialsAtOnce; ++at)
      some.units.push_back(*at);
    if (const Result<> each =
            store_->Each(some, [&](const UnitRecord& row) { stored.push_back(row); });
        !each) {
      return each.WhyNot();
    }
  }
  // Say a serial has attempts a and b stored and a is laid over: `stored` holds both, while
  // `shown` holds b from the store and a as settled, if that passes the filter.
  std::vector<UnitRecord> shown;
  for (const UnitRecord& row : stored) {
    if (!over_.contains(row.id)) shown.push_back(row);
  }
  for (const UnitRecord& row : shown_) {
    if (!row.unitSerial.empty()) shown.push_back(row);
  }
  const auto sum = [](RecordStore& store, const RecordFilter& filter) {
    return store.SummarizeUnits(filter);
  };
  if (const Result<> taken = Add(*yields, FiguresOf<UnitYield>(stored, -1, sum)); !taken) {
    return taken.WhyNot();
  }
  if (const Result<> added = Add(*yields, FiguresOf<UnitYield>(shown, 1, sum)); !added) {
    return added.WhyNot();
  }
  return yields;
}
