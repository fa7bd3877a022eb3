#pragma once

#include <cstdint>
#include <string>

// The checksum byte of a 256-byte block: the block and the byte sum to 0 mod 256.
std::uint8_t BlockChecksum(const std::uint8_t* block);

// The model number of a version line: "KAV" and three digits and a space, else "KAV"
// and two digits; 0 when the line is neither. Characters count as digits untested.
std::int32_t DecodeVersionModel(const std::string& line);

// The revision value of a revision line: major * 65536 + minor, from the digits before
// and after the first "."; every other character is skipped.
std::int32_t DecodeRevision(const std::string& line);

// The model code of a model-60 device refined by its revision.
std::int32_t RefineModel60(std::int32_t revision);
