#pragma once

#include "apps/kavflash/FlashOptions.h"

// `kavflash flash` with several ports: the image is checked once, then each port's update
// runs as a child of this program (`flash --station-child`), all at once; this process
// shows every port's progress, passes stop requests on to every run and ends with a
// summary per port. Returns the exit code: 1 when any unit failed, 2 when one was
// cancelled and none failed or when no unit was updated, 0 when every unit succeeded.
int RunStation(const FlashOptions& options);
