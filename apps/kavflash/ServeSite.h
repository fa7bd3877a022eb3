#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "services/dashboard/LineFigures.h"
#include "services/dashboard/Shifts.h"
#include "services/recording/RecordTimes.h"

// `kavflash serve`'s answers, apart from HTTP: which request gets which page, part, file or
// API answer, and who may have them. The store is read afresh for each answer, read-only.

struct WebRequest {
  std::string method = "GET";
  std::string path;
  // The query's (or a form's) fields, each as often as it was given.
  std::multimap<std::string, std::string> fields;
  // The query as the browser sent it, for the links that keep its filter.
  std::string query;
  // The token the request carries, from its cookie and from an Authorization: Bearer header.
  std::string cookieToken;
  std::string bearerToken;
};

struct WebAnswer {
  int status = 200;
  std::string type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The cookie that keeps a browser's token.
inline constexpr const char* TokenCookie = "kav_token";

// Whether `given` is `secret`, in a time that tells nothing of where they differ.
bool SameToken(const std::string& given, const std::string& secret);

// The ports busy and those that need someone as JSON: {"busy":[...],"needSomeone":[...]}, each
// port's host, port, seconds since its last unit started, and that unit as `records --json`
// has it.
std::string NowJson(const LineNow& now, RecordInstant nowAt);

class ServeSite {
 public:
  // The records of `from` (empty: the default file); `token` empty lets every request in.
  ServeSite(std::string from, std::vector<Shift> shifts, std::string token,
            std::function<RecordInstant()> now);
  WebAnswer Answer(const WebRequest& request) const;

 private:
  WebAnswer Authorized(const WebRequest& request) const;

  std::string from_;
  std::vector<Shift> shifts_;
  std::string token_;
  std::function<RecordInstant()> now_;
};
