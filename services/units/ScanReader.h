#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>

// The next scan on `in`: a line ended by CR, LF or both (a scanner may send either), of which
// the first `keep` bytes are kept and the rest read and dropped, so that a line with no end
// cannot fill memory. Lines that are empty once trimmed (TrimScan), which a scanner's extra
// Enter makes, are passed over. Nothing at the end of the input.
std::optional<std::string> ReadScan(std::istream& in, std::size_t keep);

// How much of a line ReadScan keeps for kavflash: enough to show that a scan is too long.
inline constexpr std::size_t ScanKept = 1024;
