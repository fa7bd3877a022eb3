/*
 * Text is escaped before the prefix goes on, so a message stays one line.
 */
#include "text/ProgramLine.h"

#include <iostream>

#include "text/ShownText.h"

std::string ProgramLine(std::string_view text) { return "kavflash: " + ShownText(text); }

void PrintProgramLine(std::string_view text) { std::cerr << ProgramLine(text) << std::endl; }
