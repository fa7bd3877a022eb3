#pragma once

#include <string>
#include <string_view>

#include "services/text/Catalog.h"

// kavflash's own line about what it did or what went wrong: "kavflash: " and `text` in the
// shown language, with whatever outside text it quotes made safe (ShownText). No line feed.
std::string ProgramLine(std::string_view text);

// Another program's own line, for a program whose window speaks a language of its own:
// "`program`: " and `text` in `language`, made safe as ProgramLine makes it.
std::string ProgramLineIn(std::string_view program, std::string_view text, Language language);
