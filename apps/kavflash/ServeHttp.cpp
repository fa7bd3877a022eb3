/*
 * Puts a ServeSite behind an HTTP server: each GET or POST is turned into a WebRequest, answered
 * by the site, and copied back into the library's response. Choosing the page and judging the
 * token are left to the site; this code only takes the tokens out of the headers. The handlers run
 * on pool threads and refer to the site, so it must bear calls at the same time and outlive the
 * server.
 */
#include "apps/kavflash/ServeHttp.h"

#include <httplib.h>

#include <ctime>
#include <exception>
#include <string_view>

#include "apps/kavflash/ProgramLines.h"
#include "services/runs/ExitCodes.h"

namespace {

// A client that sends its request no faster than this is let go, so it holds no thread long.
constexpr std::time_t ReadTimeoutSeconds = 5;
// Requests answered at once; more wait in the pool's queue.
constexpr std::size_t Threads = 8;
// A request's body (the login form) is small.
constexpr std::size_t LongestBody = 4096;

std::string Bearer(const httplib::Request& request) {
  const std::string authorization = request.get_header_value("Authorization");
  constexpr std::string_view Scheme = "Bearer ";
  // The scheme must open the header in just this spelling; any other header gives an empty token,
  // the same as none.
  return authorization.rfind(Scheme, 0) == 0 ? authorization.substr(Scheme.size()) : std::string();
}

std::string CookieToken(const httplib::Request& request) {
  const std::string cookies = request.get_header_value("Cookie");
  // The "=" belongs to the name looked for, so a cookie whose name merely begins with TokenCookie
  // does not match.
  const std::string name = std::string(TokenCookie) + "=";
  std::size_t at = 0;
  while (at < cookies.size()) {
    while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) ++at;
    // Each round handles one cookie: in "a=1; b=2" the first runs from 0 to 3, and the skip above
    // then moves on to 5. After a trailing ';' the position equals the length, which compare()
    // still accepts.
    std::size_t end = cookies.find(';', at);
    if (end == std::string::npos) end = cookies.size();
    if (cookies.compare(at, name.size(), name) == 0)
      return cookies.substr(at + name.size(), end - at - name.size());
    at = end;
  }
  return {};
}

WebRequest RequestOf(const httplib::Request& request) {
  WebRequest asked;
  asked.method = request.method;
  asked.path = request.path;
  // The library puts the query's fields and those of a URL-encoded form together in `params`; the
  // query is also kept below as it was sent, still encoded.
  for (const auto& [name, value] : request.params) asked.fields.emplace(name, value);
  const std::size_t question = request.target.find('?');
  if (question != std::string::npos) asked.query = request.target.substr(question + 1);
  asked.cookieToken = CookieToken(request);
  asked.bearerToken = Bearer(request);
  return asked;
}

void Reply(const WebAnswer& answer, httplib::Response& response) {
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  response.set_content(answer.body, answer.type.empty() ? "text/plain" : answer.type);
}

}  // namespace

int ServeHttp(const ServeSite& site, const ListenAddress& address, const std::string& listen) {
  httplib::Server server;
  // The server takes ownership of the pool made here.
  server.new_task_queue = [] { return new httplib::ThreadPool(Threads); };
  server.set_read_timeout(ReadTimeoutSeconds, 0);
  server.set_write_timeout(ReadTimeoutSeconds, 0);
  server.set_payload_max_length(LongestBody);
  // The exception's own text is not sent to the client, which gets a fixed line.
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("the answer could not be made\n", "text/plain");
      });
  const auto answer = [&site](const httplib::Request& request, httplib::Response& response) {
    Reply(site.Answer(RequestOf(request)), response);
  };
#ifndef _WIN32
  // The library's SO_REUSEPORT would let a second server share the port and half its
  // clients; Windows' own default is an exclusive bind already.
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
#endif
  server.Get(".*", answer);
  server.Post(".*", answer);
  // Binding is apart from listening so that a port already taken is told as a failure, and the
  // address is announced only once it is held.
  if (!server.bind_to_port(address.host, address.port)) {
    PrintProgramLine("cannot listen on " + listen);
    return ExitRecords;
  }
  PrintProgramLine("serving the records on http://" + listen + "/");
  // Blocks for as long as the server runs.
  server.listen_after_bind();
  return ExitSuccess;
}
