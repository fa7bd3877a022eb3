/*
 * Prints the stored unit records, as rows or summed up by adapter, and supplies texts about record
 * places and outcomes.
 */
#include "cli/RecordsCommand.h"

#include <iostream>

#include "recording/Recording.h"
#include "recording/RecordsReport.h"
#include "records/ServerUrl.h"
#include "records/UnitOutcome.h"
#include "runs/Outcome.h"
#include "text/ProgramLine.h"

std::string RecordPlaceProblem(const std::string& where) {
  return records::ForeignSchemeProblem(where);
}

std::string OutcomeChoices() { return UnitOutcomeList(AllUnitOutcomes, " or "); }

int RunRecords(const RecordsOptions& options) {
  // Opening has already explained a failure on stderr. It also marks units left in progress by a
  // killed run, before they are listed.
  const std::unique_ptr<RecordStore> store = OpenRecordsOrExplain(options.from, RecordUse::Read);
  if (!store) return ExitRecords;
  std::vector<UnitRecord> rows;
  std::string problem;
  if (!store->List(options.filter, rows, problem)) {
    PrintProgramLine(problem);
    return ExitRecords;
  }
  // The filter was applied by List, so a summary covers only the matching units.
  std::cout << (options.summary ? SummaryInForm(options.form, SummarizeByAdapter(rows))
                                : RecordsInForm(options.form, rows));
  std::cout << std::flush;
  return ExitSuccess;
}
