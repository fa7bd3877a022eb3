#pragma once

#include <string>
#include <vector>

#include "services/result/Result.h"

// `kavflash serve`: the line's page and its JSON API over the records, read-only, over HTTP.

struct ServeOptions {
  // The store: a file or a server's URL; empty, the default file.
  std::string from;
  std::string listen = "127.0.0.1:8080";
  // The file that holds the secret a request must carry; needed on any address but loopback.
  std::string tokenFile;
  // --shift NAME=HH:MM-HH:MM as given; none, the default shifts.
  std::vector<std::string> shifts;
};

struct ListenAddress {
  std::string host;
  int port = 0;
};

// The address --listen names: HOST:PORT, or [V6]:PORT; refused for any other text.
Result<ListenAddress> ParseListen(const std::string& listen);
// Whether `host` is this machine alone, where no token is needed.
bool IsLoopback(const std::string& host);
// The token the file holds: its text less a line end; refused for a file that cannot be read,
// holds nothing, or holds what a cookie cannot carry. Its reason never holds the token.
Result<std::string> ReadToken(const std::string& file);

int RunServe(const ServeOptions& options);
