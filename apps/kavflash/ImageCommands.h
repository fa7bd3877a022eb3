#pragma once

#include <string>

// The wizard's message for a refused image, with the file and the reason, on stderr.
void ExplainImageRefusal(const std::string& path, const std::string& reason);

// `kavflash info`: the image IMAGE, as it was checked.
int RunInfo(const std::string& path, bool json);
