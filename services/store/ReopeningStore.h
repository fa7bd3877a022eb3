#pragma once

#include <memory>
#include <string>

#include "services/store/RecordStore.h"
#include "services/text/Catalog.h"

namespace records {

// A record file that could not be opened for writing, tried again at each call: until it
// opens, every call is refused as the file was, so that a writer keeps its rows in the spool
// that the file's next writer delivers. For a program that cannot refuse a unit.
class ReopeningStore final : public RecordStore {
 public:
  explicit ReopeningStore(std::string path) : path_(std::move(path)) {}

  PutResult Put(const UnitRecord& record, const std::string& writer) override;
  Result<std::vector<OpenUnit>> OpenUnits() override;
  Result<> MarkInterrupted(const std::vector<std::string>& ids) override;
  Result<std::vector<UnitRecord>> List(const RecordFilter& filter) override;
  Result<> Each(const RecordFilter& filter,
                const std::function<void(const UnitRecord&)>& row) override;
  Result<std::vector<RecordTally>> Tally(const RecordFilter& filter) override;
  Result<std::vector<QuarterTally>> TallyQuarters(const RecordFilter& filter) override;
  Result<std::vector<UnitYield>> SummarizeUnits(const RecordFilter& filter) override;
  std::string Shown() const override { return Message("the record file {1}", {path_}); }
  std::string Identity() const override;

 private:
  // The file, opened now if it was not; refused as it is when it still cannot be.
  Result<RecordStore*> Opened();

  const std::string path_;
  std::unique_ptr<RecordStore> store_;
};

}  // namespace records
