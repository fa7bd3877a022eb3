/*
 * Turns the text of a PostgreSQL address into settings to connect with, a URL without passwords to
 * show, and an identity that stays equal across spellings. Parse lets libpq split the text, keeps
 * the settings that have a value, and derives the secrets, the shown URL and the identity from
 * that one list. The check for a stray "@" needs the raw URL, so it runs before libpq reads it. No
 * connection is opened here; libpq's defaults fill in what the address leaves out, for the
 * identity alone.
 */
#include "services/store/ServerAddress.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "services/store/RecordStore.h"
#include "services/store/ServerUrl.h"
#include "services/text/Catalog.h"

namespace records {

namespace {

// libpq allocates the options as one array, which PQconninfoFree releases whole together with its
// strings, so the pointer to the first option owns them all.
struct OptionsDeleter {
  void operator()(PQconninfoOption* options) const { ::PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// libpq's own, where neither the address nor the environment names a port.
constexpr const char* DefaultPort = "5432";

// The one list of keywords whose values must not show: ShownUrl leaves them out and Parse collects
// their values for Redacted. A further secret option has to be added here to be covered by both.
bool IsSecret(std::string_view keyword) {
  return keyword == "password" || keyword == "sslpassword";
}

// The options that have a value, in libpq's order.
ServerAddress::Parameters SetValues(const PQconninfoOption* options) {
  ServerAddress::Parameters values;
  // The array ends at an entry with a null keyword; a null array, from a failed call, gives an
  // empty list.
  for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
    if (option->val) values.emplace_back(option->keyword, option->val);
  }
  return values;
}

// An absent keyword and an empty value both read as empty, which IdentityOf counts on when it
// falls back to the defaults.
std::string Value(const ServerAddress::Parameters& values, std::string_view keyword) {
  for (const auto& [name, value] : values) {
    if (name == keyword) return value;
  }
  return {};
}

// The items of one of libpq's comma-separated lists (hosts, ports); one empty item for none.
std::vector<std::string> Items(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // "a,,b" gives "a", "" and "b": empty items are kept because hosts and ports pair by position.
  for (std::size_t comma = list.find(','); comma != std::string::npos;
       comma = list.find(',', start)) {
    items.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  items.push_back(list.substr(start));
  return items;
}

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// `text` with every byte but ASCII letters, digits, "-._~" and those in `keep` as %XX.
std::string Encoded(std::string_view text, std::string_view keep) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // Unsigned, so that the shift below gives an index of 0 to 15: "@" is 0x40 and becomes "%40".
    // Each byte of a multi-byte UTF-8 character is encoded on its own.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x80 && std::isalnum(byte)) ||
        std::string_view("-._~").find(c) != std::string_view::npos ||
        keep.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += Hex[byte >> 4];
      encoded += Hex[byte & 0xf];
    }
  }
  return encoded;
}

// A socket's folder (or "@name" of an abstract one), which libpq tells from a host name so.
bool IsSocket(const std::string& host) {
  return !host.empty() && (host[0] == '@' || host.find_first_of("/\\") != std::string::npos);
}

// libpq ends a URL's user part at its first "@" and the host at the first "/" or "?": any
// other "@" means a password or name that holds one of them unencoded, whose rest libpq
// would take for host, port, database or option.
bool HasStrayAt(const std::string& url) {
  const std::size_t start = url.find("://") + 3;
  const std::size_t at = url.find('@', start);
  return at != std::string::npos &&
         (at > url.find_first_of("/?", start) || url.find('@', at + 1) != std::string::npos);
}

bool HasBadPercent(const std::string& url) {
  for (std::size_t at = url.find('%'); at != std::string::npos; at = url.find('%', at + 1)) {
    // A "%" among the last two characters has no room for its digits. The size test comes first so
    // that the reads after it stay inside the string.
    if (at + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[at + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(url[at + 2])) || url.compare(at, 3, "%00") == 0) {
      return true;
    }
  }
  return false;
}

std::string ShownUrl(const ServerAddress::Parameters& given) {
  const std::vector<std::string> hosts = Items(Value(given, "host"));
  const std::vector<std::string> ports = Items(Value(given, "port"));
  // Sockets' folders read best as options, and so do ports that do not pair with hosts.
  const bool inAuthority = std::none_of(hosts.begin(), hosts.end(), IsSocket) &&
                           (ports.size() == 1 || ports.size() == hosts.size());
  std::string url = "postgresql://";
  if (const std::string user = Value(given, "user"); !user.empty()) url += Encoded(user, "") + "@";
  for (std::size_t i = 0; inAuthority && i < hosts.size(); ++i) {
    if (i > 0) url += ',';
    // An IPv6 address needs the brackets, or its colons would read as the start of a port.
    url += hosts[i].find(':') == std::string::npos ? Encoded(hosts[i], "")
                                                   : "[" + Encoded(hosts[i], ":") + "]";
    const std::string& port = ports[ports.size() == 1 ? 0 : i];
    if (!port.empty()) url += ":" + Encoded(port, "");
  }
  if (const std::string database = Value(given, "dbname"); !database.empty()) {
    url += "/" + Encoded(database, ":");
  }
  char separator = '?';
  for (const auto& [keyword, value] : given) {
    if (keyword == "user" || keyword == "dbname" || IsSecret(keyword) ||
        (inAuthority && (keyword == "host" || keyword == "port"))) {
      continue;
    }
    url += separator + keyword + "=" + Encoded(value, "/,:");
    separator = '&';
  }
  return url;
}

std::string IdentityOf(const ServerAddress::Parameters& given) {
  // These defaults include the environment, so the identity of an address that omits a setting
  // depends on where the program runs.
  const Options defaults(::PQconndefaults());
  const ServerAddress::Parameters fallback = SetValues(defaults.get());
  const auto resolved = [&](std::string_view keyword) {
    const std::string value = Value(given, keyword);
    return value.empty() ? Value(fallback, keyword) : value;
  };
  const std::string user = resolved("user");
  std::string database = resolved("dbname");
  if (database.empty()) database = user;
  const std::vector<std::string> hosts = Items(resolved("host"));
  const std::vector<std::string> addresses = Items(resolved("hostaddr"));
  const std::vector<std::string> ports = Items(resolved("port"));
  std::vector<std::string> places;
  // Ports pair with places by position, and a single port serves them all. The longer of the two
  // lists sets the count, so an address given by hostaddr alone still yields its places.
  for (std::size_t i = 0; i < std::max(hosts.size(), addresses.size()); ++i) {
    std::string place = i < addresses.size() && !addresses[i].empty() ? addresses[i]
                        : i < hosts.size()                            ? hosts[i]
                                                                      : std::string();
    if (IsSocket(place)) {
      while (place.size() > 1 && place.back() == '/') place.pop_back();
    } else {
      place = Lowered(place);
    }
    std::string port = ports.size() == 1 ? ports[0] : i < ports.size() ? ports[i] : std::string();
    if (port.empty()) port = DefaultPort;
    places.push_back(Encoded(place, "/:") + ":" + Encoded(port, ""));
  }
  // Sorting waits until each place has its port. "DB2,db1:5433" and "db1:5433,DB2" then both give
  // "db1:5433,db2:5432".
  std::sort(places.begin(), places.end());
  std::string identity = Encoded(user, "") + "@";
  for (std::size_t i = 0; i < places.size(); ++i) identity += (i > 0 ? "," : "") + places[i];
  identity += "/" + Encoded(database, "");
  if (const std::string service = resolved("service"); !service.empty()) {
    identity += "?service=" + Encoded(service, "");
  }
  return identity;
}

}  // namespace

Result<ServerAddress> ServerAddress::Parse(const std::string& text) {
  const auto invalid = [](const std::string& why) {
    return Refused(Message("the record server address is not valid: {1}", {why}));
  };
  std::string conninfo = text;
  const bool url = IsServerUrl(text);
  if (url) {
    // libpq takes its schemes in lower case only.
    const std::size_t colon = conninfo.find(':');
    // IsServerUrl has accepted the text, so the colon is there; only the scheme changes case,
    // since a password or database name must keep its own.
    conninfo.replace(0, colon, Lowered(conninfo.substr(0, colon)));
    if (HasStrayAt(conninfo)) {
      return invalid(
          Message("\"@\" is written %40 but before the host, and \"/\" or \"?\" in a user name "
                  "or password %2F or %3F"));
    }
  }
  char* error = nullptr;
  // Only options that the text itself names get a value here, so given_ holds no defaults.
  const Options options(::PQconninfoParse(conninfo.c_str(), &error));
  // libpq's message quotes what it could not read, which may be a password.
  ::PQfreemem(error);
  if (!options) {
    return invalid(url && HasBadPercent(conninfo)
                       ? Message("each \"%\" begins two hexadecimal digits, other than %00")
                       : Message("libpq cannot read it; it is written "
                                 "postgresql://USER@HOST:PORT/DB?KEYWORD=VALUE, other characters "
                                 "as %XX"));
  }
  ServerAddress address;
  address.given_ = SetValues(options.get());
  for (const auto& [keyword, value] : address.given_) {
    // An empty secret must stay out: it would match at every position in Redacted, whose search
    // would then not end.
    if (IsSecret(keyword) && !value.empty()) address.secrets_.push_back(value);
  }
  address.shown_ = ShownUrl(address.given_);
  address.identity_ = IdentityOf(address.given_);
  return address;
}

std::string ServerAddress::Redacted(std::string text) const {
  static constexpr std::string_view Hidden = "***";
  for (const std::string& secret : secrets_) {
    // Both forms are sought because a message may quote the password decoded or as a URL carries
    // it.
    for (const std::string& form : {secret, Encoded(secret, "")}) {
      // The search goes on behind the inserted stars, so a password of "*" is not found again in
      // its own replacement.
      for (std::size_t at = text.find(form); at != std::string::npos;
           at = text.find(form, at + Hidden.size())) {
        text.replace(at, form.size(), Hidden);
      }
    }
  }
  return text;
}

ServerAddress::Parameters ServerAddress::ConnectionParameters() const {
  // The order carries the precedence: of two equal keywords libpq takes the later. A
  // connect_timeout in the address therefore replaces this one, while a client_encoding in the
  // address yields to the entry appended last.
  Parameters parameters = {
      {"fallback_application_name", "kavflash"},
      {"connect_timeout",
       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(StoreWaitAtMost).count())}};
  parameters.insert(parameters.end(), given_.begin(), given_.end());
  parameters.emplace_back("client_encoding", "UTF8");
  return parameters;
}

}  // namespace records
