#pragma once

#include <windows.h>

#include <string>
#include <vector>

// What the console screen `screen` shows: its lines down to the cursor's, as UTF-8, without
// the spaces after their text. Windows only.
std::vector<std::string> ConsoleScreenLines(HANDLE screen);
