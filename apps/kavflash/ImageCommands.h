#pragma once

#include <string>

// Loads IMAGE as the wizard's file page does, and refuses first a file larger than any
// image can be. On refusal prints the wizard's message and the reason to stderr and
// returns false.
bool LoadImageOrExplain(const std::string& path);

// `kavflash info`: what the update state holds after loading IMAGE.
int RunInfo(const std::string& path, bool json);
