#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services/result/Result.h"

// A record server's address as libpq reads it: a URL ("postgresql://kav:pw@db:5432/bench",
// the scheme in any case) or libpq's keyword form ("host=db dbname=bench"). Built only
// where libpq is.
namespace records {

class ServerAddress {
 public:
  using Parameters = std::vector<std::pair<std::string, std::string>>;

  // Refused when libpq cannot read `text` or a URL's user part holds an unencoded "@", "/"
  // or "?" (libpq would read the rest of a password as host or database). The reason never
  // quotes `text`.
  static Result<ServerAddress> Parse(const std::string& text);

  // The address as a URL built from its parts, without "password" or "sslpassword" however
  // they were given: the form every problem, notice and file name uses.
  const std::string& Shown() const { return shown_; }

  // Which server, database and user rows go to, the same however the address is written:
  // each host (its hostaddr where given; names in lower case, socket folders without a
  // trailing "/"; in order of name) with its port (5432 when none), the database and the
  // user, and the service where one is named. An absent user, database, host or port is
  // the one libpq takes from the environment (PGUSER, ...), an absent user the login name,
  // an absent database the user's. Passwords and other options are no part of it.
  const std::string& Identity() const { return identity_; }

  // `text` with each password of the address, as given or %-encoded, written "***": what
  // libpq or the server says may quote it.
  std::string Redacted(std::string text) const;

  // The keywords and values libpq connects with (keywords not to be expanded). The
  // address's own settings win over the defaults before them; the client encoding after
  // them is always UTF-8, which is what rows hold. libpq's own connect_timeout is the
  // store's bound (StoreWaitAtMost), which the store holds to in any case.
  Parameters ConnectionParameters() const;

 private:
  ServerAddress() = default;

  Parameters given_;
  std::vector<std::string> secrets_;
  std::string shown_;
  std::string identity_;
};

}  // namespace records
