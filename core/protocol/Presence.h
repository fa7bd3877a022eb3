#pragma once

#include <cstdint>
#include <string>

// Whether a unit sits on the line, and which, for benches that update one unit after
// another on the same fixture. Runs on the thread that holds the open port while no
// update runs.

enum class Answerer { Nobody, Application, Bootloader };

struct UnitAnswer {
  Answerer who = Answerer::Nobody;
  // What an application asked for it gave as its version line ("KAV..."); empty when it
  // was not asked or no such line came.
  std::string versionLine;
};

// One probe at `speed`: who answered it, an application ("OK") or a bootloader
// ("*BOOT..."); an application that answers is asked for its version line when
// `askVersion`. A silent line costs about 200 ms.
UnitAnswer UnitAnswerAt(std::int32_t speed, bool askVersion);
// Whether anyone answers one probe at `speed`.
bool UnitAnswersAt(std::int32_t speed);
