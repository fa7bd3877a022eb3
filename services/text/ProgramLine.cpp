#include "services/text/ProgramLine.h"

#include "services/text/ShownText.h"

std::string ProgramLine(std::string_view text) { return "kavflash: " + ShownText(text); }
