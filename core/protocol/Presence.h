#pragma once

#include <cstdint>

// Whether a unit sits on the line, for benches that update one unit after another on the
// same fixture. Runs on the thread that holds the open port while no update runs.

// One probe at `speed`: true when an application ("OK") or a bootloader ("*BOOT...")
// answers it. A silent line costs about 200 ms.
bool UnitAnswersAt(std::int32_t speed);
