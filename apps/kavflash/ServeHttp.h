#pragma once

#include <string>

#include "apps/kavflash/ServeCommand.h"
#include "apps/kavflash/ServeSite.h"

// `site`'s answers over HTTP on `address` (`listen` as given), until the process is ended;
// its exit code. Clients are answered by a bounded pool of threads, each let go when it sends
// too slowly, and whatever goes wrong in one answer ends that answer alone.
int ServeHttp(const ServeSite& site, const ListenAddress& address, const std::string& listen);
