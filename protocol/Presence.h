#pragma once

// Whether a unit sits on the line, for benches that update one unit after another on the
// same fixture. Runs on the thread that holds the open port while no update runs.

// One probe at each speed an application or bootloader answers a probe at: true when any
// of them is answered. Takes about half a second on a silent line; leaves the line at the
// last speed tried.
bool UnitAnswers();
