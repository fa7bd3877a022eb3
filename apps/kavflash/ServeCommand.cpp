/*
 * Checks the settings of the records server and starts it: the address, the shifts and the token
 * are read in turn, and the first that is refused ends the command before a socket is opened. An
 * address beyond loopback needs a token file; on loopback the token may stay empty. What was read
 * goes into a ServeSite, which ServeHttp then answers from.
 */
#include "apps/kavflash/ServeCommand.h"

#include <chrono>
#include <cstdio>

#include "apps/kavflash/ProgramLines.h"
#include "apps/kavflash/ServeHttp.h"
#include "apps/kavflash/ServeSite.h"
#include "platform/host/Files.h"
#include "services/dashboard/Shifts.h"
#include "services/runs/ExitCodes.h"

Result<ListenAddress> ParseListen(const std::string& listen) {
  // The last colon parts host from port, as an IPv6 host has colons of its own: [::1]:8080 gives
  // [::1] and 8080, and the brackets come off below.
  const std::size_t colon = listen.rfind(':');
  const Refusal refused{"--listen '" + listen +
                        "' is no address; give HOST:PORT, such as 127.0.0.1:8080"};
  if (colon == std::string::npos || colon == 0) return refused;
  std::string host = listen.substr(0, colon);
  if (host.front() == '[') {
    if (host.back() != ']') return refused;
    host = host.substr(1, host.size() - 2);
  }
  const std::string port = listen.substr(colon + 1);
  // Digits only, and five at most, so stoi can neither throw nor overflow; 99999 gets through here
  // and is refused by the range below.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    return refused;
  }
  const int number = std::stoi(port);
  // The host can be empty by now, when the brackets held nothing, as in []:8080.
  if (number < 1 || number > 65535 || host.empty()) return refused;
  return ListenAddress{host, number};
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

Result<std::string> ReadToken(const std::string& file) {
  std::FILE* opened = host::OpenFile(file, "rb");
  if (opened == nullptr) return Refused("the token file " + file + " cannot be read");
  std::string token;
  char piece[256];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, opened)) > 0;)
    token.append(piece, got);
  std::fclose(opened);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  if (token.empty()) return Refused("the token file " + file + " holds no token");
  // A browser keeps it in a cookie, whose value takes printable ASCII but for these.
  for (const char c : token) {
    // Where char is signed, a byte above 0x7F is negative and falls under the first test; where it
    // is unsigned, the second one catches it.
    if (c <= ' ' || c > '~' || c == ';' || c == ',' || c == '"' || c == '\\') {
      return Refused("the token file " + file +
                     " holds a space, a control, a non-ASCII byte or one of ; , \" \\: a "
                     "cookie cannot carry it");
    }
  }
  return token;
}

int RunServe(const ServeOptions& options) {
  const Result<ListenAddress> address = ParseListen(options.listen);
  if (!address) {
    PrintProgramLine(address.Reason());
    return ExitUsage;
  }
  std::vector<Shift> shifts;
  for (const std::string& setting : options.shifts) {
    const Result<Shift> shift = ParseShift(setting);
    if (!shift) {
      PrintProgramLine(shift.Reason());
      return ExitUsage;
    }
    shifts.push_back(*shift);
  }
  // The default shifts stand in only when no shift was given; they are not added to given ones.
  if (shifts.empty()) shifts = DefaultShifts();
  std::string token;
  if (!options.tokenFile.empty()) {
    const Result<std::string> read = ReadToken(options.tokenFile);
    if (!read) {
      PrintProgramLine(read.Reason());
      return ExitUsage;
    }
    token = *read;
  } else if (!IsLoopback(address->host)) {
    PrintProgramLine("--listen " + options.listen +
                     " lets other machines in: give --token-file with the secret they must send");
    return ExitUsage;
  }
  // The clock is passed in as a function, so the site asks for the time when it needs it and does
  // not keep the time of the start.
  const ServeSite site(options.from, shifts, token, [] {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  });
  return ServeHttp(site, *address, options.listen);
}
