/*
 * Keeps rows in per-writer files until a store has them, and lets one process take over what an
 * ended one left. A spool's name joins a hash of the store's identity with the writer's id, and a
 * lock file named by the writer shows whether that writer still runs. Append claims the lock
 * before it writes; TakeLeft takes the locks of ended writers and hands them out with the rows,
 * and Delivered removes the spool and lets go. Lines that cannot be read as rows are moved to a
 * file beside the spool before it is removed.
 */
#include "services/store/SpoolFolder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "platform/host/Files.h"
#include "services/store/Sha256.h"
#include "services/store/Spool.h"
#include "services/text/Catalog.h"

namespace records {

namespace {

constexpr std::string_view SpoolExtension = ".jsonl";
constexpr std::string_view LockExtension = ".lock";
constexpr std::string_view RefusedExtension = ".refused";

// Sixteen hex digits of the digest give a name of fixed length, whatever characters the identity
// holds.
std::string Stem(const std::string& identity) {
  return Sha256Hex(reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size())
      .substr(0, 16);
}

// The form RandomId produces. It keeps files with other names from being taken for a writer's
// spool or lock.
bool IsWriterId(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

struct SpoolLines {
  std::vector<UnitRecord> rows;
  // The lines that are no rows: cut by a full disk or a kill, or not written by kavflash.
  std::vector<std::string> unread;
};

// A missing file reads as no lines. Blank lines are dropped, counting neither as rows nor as
// unread, and a last line without its line feed is still examined.
SpoolLines ReadLines(const std::filesystem::path& path) {
  SpoolLines read;
  std::ifstream spool(path, std::ios::binary);
  for (std::string line; std::getline(spool, line);) {
    UnitRecord row;
    if (ReadSpoolLine(line, row)) {
      read.rows.push_back(std::move(row));
    } else if (!line.empty()) {
      read.unread.push_back(std::move(line));
    }
  }
  return read;
}

// Appends `lines` to `path`, each ended by a line feed; refused when they cannot be written
// whole. A file that a full disk or a kill left in the middle of a line is ended first, so
// that the first line written stays a line of its own.
Result<> AppendLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  // Stays true for a missing or empty file, which needs no line feed first.
  bool ended = true;
  if (std::ifstream last(path, std::ios::binary | std::ios::ate); last && last.tellg() > 0) {
    last.seekg(-1, std::ios::end);
    ended = last.get() == '\n';
  }
  std::ofstream file(path, std::ios::binary | std::ios::app);
  if (!ended) file << '\n';
  for (const std::string& line : lines) file << line << '\n';
  // Writes are buffered, so a full disk may show only at the flush; the stream is tested after it.
  file.flush();
  if (file) return {};
  return Refused(Message("{1} cannot be written", {host::Utf8OfPath(path)}));
}

// Removes the spool at `path` once the lines that are no rows are kept beside it.
Result<std::size_t> Discard(const std::filesystem::path& path) {
  // The unread lines are copied before the removal, and a failed copy returns early with the spool
  // still in place. The result is the number of lines kept; a spool that does not exist gives 0.
  const std::vector<std::string> unread = ReadLines(path).unread;
  if (!unread.empty()) {
    if (const Result<> kept = AppendLines(SpoolFolder::UnreadOf(path), unread); !kept) {
      return Refused(Message("the lines of {1} that are no records stay there: {2}",
                             {host::Utf8OfPath(path), kept.Reason()}));
    }
  }
  std::error_code error;
  std::filesystem::remove(path, error);
  return unread.size();
}

// The writers of `identity`'s spools in `folder`, each with its spool, in name order.
std::vector<std::pair<std::string, std::filesystem::path>> SpoolsOf(
    const std::filesystem::path& folder, const std::string& identity) {
  std::vector<std::pair<std::string, std::filesystem::path>> spools;
  const std::string prefix = Stem(identity) + "-";
  std::error_code error;
  // With the error code, a folder that cannot be opened lists as empty instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(SpoolExtension)) continue;
    // The prefix holds no "." and the extension begins with one, so the two cannot overlap in a
    // name and the length cannot wrap below zero.
    const std::string writer =
        name.substr(prefix.size(), name.size() - prefix.size() - SpoolExtension.size());
    if (IsWriterId(writer)) spools.emplace_back(writer, entry.path());
  }
  std::sort(spools.begin(), spools.end());
  return spools;
}

}  // namespace

std::string RandomId() {
  std::random_device random;
  std::string id;
  char digits[9];
  for (int i = 0; i < 4; ++i) {
    // Padding to eight digits keeps the id at 32 characters: 0x2a becomes "0000002a". The buffer's
    // ninth character is the terminating NUL.
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    id += digits;
  }
  return id;
}

SpoolFolder::SpoolFolder(std::filesystem::path folder, std::string writer)
    : folder_(std::move(folder)), writer_(std::move(writer)) {}

// Without a claimed lock there is nothing to tidy. Otherwise the lock file goes only when no spool
// of this writer is left for any identity. The lock itself is still held meanwhile, since members
// are destroyed after this body.
SpoolFolder::~SpoolFolder() {
  if (!lock_) return;
  // A writer that ends with its spools delivered leaves nothing behind.
  bool spooled = false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    spooled = spooled || (name.ends_with("-" + writer_ + std::string(SpoolExtension)));
  }
  if (!spooled) std::filesystem::remove(folder_ / (writer_ + std::string(LockExtension)), error);
}

// The name is 16 hex digits, "-", the 32 of the writer and ".jsonl"; SpoolsOf and ForgetEnded take
// it apart by these lengths.
std::filesystem::path SpoolFolder::SpoolOf(const std::string& identity) const {
  return folder_ / (Stem(identity) + "-" + writer_ + std::string(SpoolExtension));
}

// Taken at the first need and then kept, so a writer that spools nothing makes no files. A folder
// that cannot be created shows as a lock that cannot be taken.
bool SpoolFolder::Claim() {
  if (lock_) return true;
  // No folder: nothing is made in the current one.
  if (folder_.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  lock_ = host::FileLock::Take(folder_ / (writer_ + std::string(LockExtension)));
  return lock_ != nullptr;
}

Result<> SpoolFolder::Append(const std::string& identity, const std::vector<UnitRecord>& rows) {
  const std::filesystem::path path = SpoolOf(identity);
  // The lock comes before the first row: a spool without a held lock looks like an ended writer's,
  // which TakeLeft in another process would take.
  if (!Claim()) {
    return Refused(Message("the spool {1} cannot be written (no lock in its folder)",
                           {host::Utf8OfPath(path)}));
  }
  std::vector<std::string> lines;
  for (const UnitRecord& row : rows) lines.push_back(SpoolLine(row));
  if (const Result<> appended = AppendLines(path, lines); !appended) {
    return Refused(Message("the spool {1}", {appended.Reason()}));
  }
  return {};
}

std::filesystem::path SpoolFolder::RefusedOf(const std::string& identity) const {
  return folder_ / (Stem(identity) + "-" + writer_ + std::string(RefusedExtension));
}

// Takes no lock, unlike Append: SpoolsOf does not list the ".refused" extension, so no other
// process picks this file up for delivery.
Result<> SpoolFolder::SetAside(const std::string& identity, const UnitRecord& row,
                               const std::string& reason) {
  if (folder_.empty()) return Refused(Message("the file of refused records has no folder"));
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (const Result<> appended = AppendLines(RefusedOf(identity), {RefusedLine(row, reason)});
      !appended) {
    return Refused(Message("the file of refused records {1}", {appended.Reason()}));
  }
  return {};
}

Result<std::size_t> SpoolFolder::Remove(const std::string& identity) {
  return Discard(SpoolOf(identity));
}

std::filesystem::path SpoolFolder::UnreadOf(const std::filesystem::path& spool) {
  // "x.jsonl" becomes "x.jsonl.bad", which no longer ends in the spool extension and so is not
  // listed as a spool.
  std::filesystem::path bad = spool;
  bad += ".bad";
  return bad;
}

// Each spool returned carries its writer's lock, which keeps other processes off it until
// Delivered releases it or the entry is destroyed. This writer's own spool is left out.
std::vector<LeftSpool> SpoolFolder::TakeLeft(const std::string& identity) {
  std::vector<LeftSpool> left;
  for (auto& [writer, path] : SpoolsOf(folder_, identity)) {
    if (writer == writer_) continue;
    std::unique_ptr<host::FileLock> lock =
        host::FileLock::Take(folder_ / (writer + std::string(LockExtension)));
    // Held: its writer still runs and delivers it itself.
    if (!lock) continue;
    std::error_code error;
    // Another process may have delivered it between the listing and the lock.
    if (!std::filesystem::exists(path, error)) continue;
    // Read only once the lock is held, when its writer can no longer be appending.
    SpoolLines read = ReadLines(path);
    left.push_back({writer, path, std::move(read.rows), read.unread.size(), std::move(lock)});
  }
  return left;
}

// Only looks: it takes no locks and changes nothing, so rows of running writers and of this one
// are included. Lines that are no rows are passed over.
std::vector<SpooledRow> SpoolFolder::Waiting(const std::string& identity) const {
  std::vector<SpooledRow> rows;
  for (const auto& [writer, path] : SpoolsOf(folder_, identity)) {
    for (UnitRecord& row : ReadLines(path).rows) rows.push_back({writer, std::move(row)});
  }
  return rows;
}

Result<std::size_t> SpoolFolder::Delivered(LeftSpool& spool) {
  const Result<std::size_t> discarded = Discard(spool.path);
  // When the unread lines could not be kept, the spool and its lock file both stay, and a later
  // TakeLeft can find them again.
  if (discarded) {
    std::error_code error;
    std::filesystem::remove(spool.path.parent_path() / (spool.writer + std::string(LockExtension)),
                            error);
  }
  // Released last, after the files are dealt with, and on failure too.
  spool.lock.reset();
  return discarded;
}

// Removes the lock files of ended writers that have no spool left. Names are gathered over the
// whole listing first, because a writer's spool may be listed after its lock file.
void SpoolFolder::ForgetEnded() {
  std::vector<std::string> writers;
  std::vector<std::string> spooling;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(LockExtension)) {
      writers.push_back(name.substr(0, name.size() - LockExtension.size()));
    } else if (name.ends_with(SpoolExtension) && name.size() > 33 + SpoolExtension.size()) {
      spooling.push_back(name.substr(name.size() - SpoolExtension.size() - 32, 32));
    }
  }
  for (const std::string& writer : writers) {
    if (writer == writer_ || !IsWriterId(writer) ||
        std::find(spooling.begin(), spooling.end(), writer) != spooling.end()) {
      continue;
    }
    const std::filesystem::path path = folder_ / (writer + std::string(LockExtension));
    // Taken, it is no other process's to keep; removed while held, no one can take it anew.
    if (const auto lock = host::FileLock::Take(path)) std::filesystem::remove(path, error);
  }
}

host::LockState SpoolFolder::StateOf(const std::string& writer) const {
  // Answered without a probe, and the same whether or not Claim has taken the lock yet.
  if (writer == writer_) return host::LockState::Held;
  if (folder_.empty()) return host::LockState::Absent;
  return host::ProbeLock(folder_ / (writer + std::string(LockExtension)));
}

}  // namespace records
