#pragma once

#include <functional>
#include <string>
#include <vector>

#include "services/result/Result.h"
#include "services/store/RecordStore.h"
#include "services/store/Schema.h"

// The figures of the rows, kept on write: per day the units of each bench, adapter, image,
// outcome and cause, per quarter hour the units of each outcome, and per day the units
// (their serials) first tried there. Triggers keep them, whatever writer wrote a row, and
// the schema's upgrade fills them from the rows there are. A range of days reads them; the
// rows of its partial days at either end, and every other filter, are read as they are.
namespace records {

// The first schema that keeps the figures.
inline constexpr int FiguresSince = 5;

// The statements that make the figures' tables, fill them from the rows and keep them.
std::vector<std::string> FigureSteps(Placeholder engine);

// A statement's rows, every value as text.
using Cells = std::vector<std::vector<std::string>>;
using RunQuery = std::function<Result<Cells>(const Query& query)>;

// The figures of the rows that pass `filter` in a store of schema `version`, read by `run`.
Result<std::vector<RecordTally>> TallyRows(const RecordFilter& filter, Placeholder engine,
                                           int version, const RunQuery& run);
Result<std::vector<QuarterTally>> TallyQuarterRows(const RecordFilter& filter, Placeholder engine,
                                                   int version, const RunQuery& run);
Result<std::vector<UnitYield>> YieldRows(const RecordFilter& filter, Placeholder engine,
                                         int version, const RunQuery& run);

}  // namespace records
