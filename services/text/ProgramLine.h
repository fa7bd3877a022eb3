#pragma once

#include <string>
#include <string_view>

// kavflash's own line about what it did or what went wrong: "kavflash: " and `text` in the
// shown language, with whatever outside text it quotes made safe (ShownText). No line feed.
std::string ProgramLine(std::string_view text);
