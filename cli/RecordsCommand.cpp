#include "cli/RecordsCommand.h"

#include <iostream>

#include "recording/Recording.h"
#include "recording/RecordsReport.h"
#include "records/UnitOutcome.h"
#include "runs/Outcome.h"

std::string OutcomeChoices() { return UnitOutcomeList(AllUnitOutcomes, " or "); }

int RunRecords(const RecordsOptions& options) {
  std::vector<UnitRecord> rows;
  if (!ReadRecords(options.from, options.filter, rows)) return ExitRecords;
  std::cout << (options.summary ? SummaryInForm(options.form, SummarizeByAdapter(rows))
                                : RecordsInForm(options.form, rows));
  std::cout << std::flush;
  return ExitSuccess;
}
