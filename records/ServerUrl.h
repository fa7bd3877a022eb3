#pragma once

#include <string>
#include <utility>
#include <vector>

// A record server's URL ("postgresql://kav:secret@db:5432/bench") as kavflash shows it and
// hands it to libpq. The password it may hold is never shown.
namespace records {

// Whether `where` names a server rather than a file.
bool IsServerUrl(const std::string& where);

// The URL without its password, in the user part or in a query parameter: the form every
// problem, notice and file name uses.
std::string UrlWithoutPassword(const std::string& url);

// `text` (a message from libpq, say) with every appearance of the URL's password, as
// written or percent-decoded, replaced by "***".
std::string HidePassword(const std::string& text, const std::string& url);

// The start of the spool files for this server: a digest of the URL without its password,
// so that a changed password keeps the same spool and no file name tells the server.
std::string SpoolStem(const std::string& url);

// The keywords and values libpq connects with. The URL's own settings win over the
// defaults before it; the client encoding after it is always UTF-8, which is what rows hold.
std::vector<std::pair<std::string, std::string>> ConnectionParameters(const std::string& url);

// How long a connection attempt may take before the server counts as unreachable, in
// seconds: a station's Put waits this long at most when the server has gone.
inline constexpr int ConnectTimeoutSeconds = 5;

}  // namespace records
