#include "services/text/ProgramLine.h"

#include <iostream>

#include "services/text/ShownText.h"

std::string ProgramLine(std::string_view text) { return "kavflash: " + ShownText(text); }

void PrintProgramLine(std::string_view text) { std::cerr << ProgramLine(text) << std::endl; }
