#pragma once

// Marks English words of the OS layer that the programs show people, so that their message
// catalog is checked to hold them; the words themselves.
constexpr const char* Words(const char* english) { return english; }
