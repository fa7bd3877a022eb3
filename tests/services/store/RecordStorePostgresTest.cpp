/*
 * Runs the shared record store and record writer tests on PostgreSQL. The Engine value holds what
 * differs from SQLite: how a place is made and shown, the catalogue query that counts indexes, a
 * rule that refuses one serial, and the statements that take a store back to schema 4.
 */
#include "services/store/ServerAddress.h"
#include "tests/services/recording/RecordWriterTest.h"
#include "tests/services/store/PgServer.h"
#include "tests/services/store/RecordStoreTest.h"
#include "tests/support/CaseName.h"

namespace {

bool NewDatabase(const TempDir&, std::string& where, std::string& problem) {
  return PgServer::Instance().NewDatabase("", where, problem);
}

std::string Shown(const std::string& where) {
  const Result<records::ServerAddress> address = records::ServerAddress::Parse(where);
  return "the record database " + (address ? address->Shown() : address.Reason());
}

// The order of the last list matters: PostgreSQL refuses to drop a function while a trigger still
// uses it, so the trigger on units goes first.
const Engine Postgres{
    "PostgreSQL",
    true,
    "SELECT count(*) FROM pg_indexes WHERE tablename = 'units' AND indexname "
    "IN ('units_started_at', 'units_port', 'units_device', "
    "'units_usb_serial', 'units_outcome', 'units_job_name', "
    "'units_unit_serial')",
    Shown,
    NewDatabase,
    "ALTER TABLE units ADD CONSTRAINT no_refused_serials CHECK (usb_serial <> 'refused')",
    {"DROP TRIGGER kav_units_changed ON units", "DROP FUNCTION kav_units_changed()",
     "DROP TABLE kav_day_tallies", "DROP TABLE kav_quarter_tallies", "DROP TABLE kav_day_yields",
     "DROP TABLE kav_unit_days", "DROP FUNCTION kav_unit_days_changed()",
     "DROP INDEX units_outcome_started_at", "UPDATE kav_schema SET version = 4"}};

INSTANTIATE_TEST_SUITE_P(Engines, RecordStoreTest, testing::Values(Postgres), CaseName());
INSTANTIATE_TEST_SUITE_P(Engines, RecordWriterTest, testing::Values(Postgres), CaseName());

}  // namespace
