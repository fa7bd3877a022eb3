#pragma once

#include <cstdint>
#include <string>

namespace host {

// Whether process `pid` of this machine still runs. One that exists but belongs to
// someone else counts as running: its records are not ours to take over.
bool ProcessRunning(std::int64_t pid);

// This process's id, as ProcessRunning takes it.
std::int64_t CurrentProcessId();

// This machine's name as UTF-8, as a bench's records name it; empty when the system
// will not tell.
std::string HostName();

}  // namespace host
