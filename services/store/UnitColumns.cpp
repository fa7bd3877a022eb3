/*
 * Holds the one table that ties each UnitRecord field to its column and report name, so that code
 * such as SqliteStore's Statement can bind and read records in a loop instead of naming fields.
 * Users go by position, which makes the order of the entries part of the contract.
 */
#include "services/store/UnitColumns.h"

#include <array>

namespace records {

namespace {

// A new field needs an entry here and a larger size. Too small a size does not compile, but too
// large a one leaves an entry with both member pointers null, which BindRecord and Row would then
// follow as a number. Entries that name no schema take 1; the last four came with 4.
constexpr std::array<Column, 33> AllColumns = {{
    {"id", "id", &UnitRecord::id, nullptr},
    {"started_at", "startedAt", &UnitRecord::startedAt, nullptr},
    {"ended_at", "endedAt", &UnitRecord::endedAt, nullptr},
    {"host", "host", &UnitRecord::host, nullptr},
    {"pid", "pid", nullptr, &UnitRecord::pid},
    {"port", "port", &UnitRecord::port, nullptr},
    {"device", "device", &UnitRecord::device, nullptr},
    {"usb_vendor", "usbVendor", &UnitRecord::usbVendor, nullptr},
    {"usb_product", "usbProduct", &UnitRecord::usbProduct, nullptr},
    {"usb_serial", "usbSerial", &UnitRecord::usbSerial, nullptr},
    {"usb_location", "usbLocation", &UnitRecord::usbLocation, nullptr},
    {"image_file", "imageFile", &UnitRecord::imageFile, nullptr},
    {"image_size", "imageSize", nullptr, &UnitRecord::imageSize},
    {"image_sha256", "imageSha256", &UnitRecord::imageSha256, nullptr},
    {"image_type", "imageType", &UnitRecord::imageType, nullptr},
    {"image_model", "imageModel", &UnitRecord::imageModel, nullptr},
    {"image_base", "imageBase", &UnitRecord::imageBase, nullptr},
    {"model", "model", &UnitRecord::model, nullptr},
    {"version_before", "versionBefore", &UnitRecord::versionBefore, nullptr},
    {"version_after", "versionAfter", &UnitRecord::versionAfter, nullptr},
    {"outcome", "outcome", &UnitRecord::outcome, nullptr},
    {"error", "error", &UnitRecord::error, nullptr},
    {"reason", "reason", &UnitRecord::reason, nullptr},
    {"blocks", "blocks", nullptr, &UnitRecord::blocks},
    {"blocks_resent", "blocksResent", nullptr, &UnitRecord::blocksResent},
    {"probe_tries", "probeTries", nullptr, &UnitRecord::probeTries},
    {"missed_acks", "missedAcks", nullptr, &UnitRecord::missedAcks},
    {"duration_ms", "durationMs", nullptr, &UnitRecord::durationMs},
    {"program_version", "programVersion", &UnitRecord::programVersion, nullptr},
    {"job_name", "jobName", &UnitRecord::jobName, nullptr, 4},
    {"job_sha256", "jobSha256", &UnitRecord::jobSha256, nullptr, 4},
    {"job_key", "jobKey", &UnitRecord::jobKey, nullptr, 4},
    {"unit_serial", "unitSerial", &UnitRecord::unitSerial, nullptr, 4},
}};

}  // namespace

// The table is static, so the span stays valid for the whole run.
std::span<const Column> Columns() { return AllColumns; }

}  // namespace records
