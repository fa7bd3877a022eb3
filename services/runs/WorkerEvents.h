#pragma once

#include <string>

#include "core/worker/RunResult.h"
#include "services/runs/RunEvents.h"

// The events that the worker's calls to its window stand for, the same for every front end
// that follows a run: kavflash's console and the wizard's record of its units.

// A status line of the running worker, with what it has learnt of the device so far. On the
// main thread, as the worker's window calls come.
StatusEvent StatusEventOf(const std::string& text);

// The result event of a run that ended with `result`.
ResultEvent ResultEventOf(const TRunResult& result);
