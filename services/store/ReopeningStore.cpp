/*
 * Forwards record calls to an SQLite file that is opened on demand. Each forwarding method asks
 * Opened for the store, returns the refusal if there is none, and otherwise hands its arguments on
 * unchanged. Once an open succeeds, store_ keeps that store for the life of the object, and later
 * calls go straight to it.
 */
#include "services/store/ReopeningStore.h"

#include "services/store/SqliteStore.h"

namespace records {

Result<RecordStore*> ReopeningStore::Opened() {
  if (store_) return store_.get();
  // Opened for writing whichever call comes first, so even List can create a missing file.
  Result<std::unique_ptr<SqliteStore>> opened = SqliteStore::Open(path_, StoreUse::Write);
  if (!opened) return opened.WhyNot();
  store_ = std::move(opened).Value();
  // The pointer is only lent: store_ remains the owner.
  return store_.get();
}

PutResult ReopeningStore::Put(const UnitRecord& record, const std::string& writer) {
  const Result<RecordStore*> store = Opened();
  // The file is at fault here and not the row, so rowRefused is false and a later try may still
  // take the row.
  if (!store) return PutRefusal{store.Reason(), false};
  return (*store)->Put(record, writer);
}

Result<std::vector<OpenUnit>> ReopeningStore::OpenUnits() {
  const Result<RecordStore*> store = Opened();
  if (!store) return store.WhyNot();
  return (*store)->OpenUnits();
}

Result<> ReopeningStore::MarkInterrupted(const std::vector<std::string>& ids) {
  const Result<RecordStore*> store = Opened();
  if (!store) return store.WhyNot();
  return (*store)->MarkInterrupted(ids);
}

Result<std::vector<UnitRecord>> ReopeningStore::List(const RecordFilter& filter) {
  const Result<RecordStore*> store = Opened();
  if (!store) return store.WhyNot();
  return (*store)->List(filter);
}

Result<> ReopeningStore::Each(const RecordFilter& filter,
                              const std::function<void(const UnitRecord&)>& row) {
  // On a refusal `row` is never called.
  const Result<RecordStore*> store = Opened();
  if (!store) return store.WhyNot();
  return (*store)->Each(filter, row);
}

Result<std::vector<RecordTally>> ReopeningStore::Tally(const RecordFilter& filter) {
  const Result<RecordStore*> store = Opened();
  if (!store) return store.WhyNot();
  return (*store)->Tally(filter);
}

Result<std::vector<QuarterTally>> ReopeningStore::TallyQuarters(const RecordFilter& filter) {
  const Result<RecordStore*> store = Opened();
  if (!store) return store.WhyNot();
  return (*store)->TallyQuarters(filter);
}

Result<std::vector<UnitYield>> ReopeningStore::SummarizeUnits(const RecordFilter& filter) {
  const Result<RecordStore*> store = Opened();
  if (!store) return store.WhyNot();
  return (*store)->SummarizeUnits(filter);
}

// Worked out from the path alone, so it can be asked for while the file is still not open.
std::string ReopeningStore::Identity() const { return SqliteStore::IdentityOf(path_); }

}  // namespace records
