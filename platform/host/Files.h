#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// File names are UTF-8 throughout the programs, whatever the system's code page; these give
// them to the system in its own form, which alone reaches every name on Windows.
namespace host {

std::filesystem::path PathOfUtf8(const std::string& path);
std::string Utf8OfPath(const std::filesystem::path& path);
// std::fopen of a UTF-8 name.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Whether a UTF-8 text file for people is marked as such at its start: on Windows, where
// Excel reads a file without the mark in the system's code page (Shift-JIS on a Japanese
// one); not on POSIX, where scripts read the bytes alone.
bool TextFilesCarryByteOrderMark();

}  // namespace host
