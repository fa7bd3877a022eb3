#pragma once

#include <cstdint>
#include <string>

// Runs `sql` on the record store at `where` (a file or a server URL) outside the store,
// for what a store does not offer: the schema's own tables, an older or newer schema.
bool RawExec(const std::string& where, const std::string& sql, std::string& problem);
// The first column of the first row `sql` gives, as a text and as a number.
bool RawText(const std::string& where, const std::string& sql, std::string& text,
             std::string& problem);
bool RawNumber(const std::string& where, const std::string& sql, std::int64_t& number,
               std::string& problem);

// The same on a server, with the first value in `value` when it is given (RawServer.cpp).
bool RawServerRun(const std::string& url, const std::string& sql, std::string* value,
                  std::string& problem);
