/*
 * Tells a record server from a record file by spelling alone, without touching disk or network.
 * Scheme cuts out a leading URL scheme, on which IsServerUrl and CheckScheme build, while
 * IsKeywordAddress looks for a first word followed by "=". The character tests cover ASCII only
 * and do not depend on the locale.
 */
#include "services/store/ServerUrl.h"

namespace records {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme that `where` begins with, as written; empty when it begins with none.
std::string Scheme(const std::string& where) {
  if (where.empty() || !IsLetter(where[0])) return {};
  std::size_t end = 1;
  while (end < where.size() && (IsLetter(where[end]) || (where[end] >= '0' && where[end] <= '9') ||
                                where[end] == '+' || where[end] == '-' || where[end] == '.')) {
    ++end;
  }
  if (end >= where.size() || where[end] != ':') return {};
  return where.substr(0, end);
}

std::string Lowered(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsPostgresScheme(const std::string& scheme) {
  const std::string lowered = Lowered(scheme);
  return lowered == "postgresql" || lowered == "postgres";
}

}  // namespace

bool IsServerUrl(const std::string& where) {
  const std::string scheme = Scheme(where);
  // An empty scheme fails the first test. Otherwise the scheme ends right at its colon, so
  // "postgresql:/db" fails for want of the second slash.
  return IsPostgresScheme(scheme) && where.compare(scheme.size(), 3, "://") == 0;
}

bool IsKeywordAddress(const std::string& where) {
  std::size_t at = 0;
  while (at < where.size() && IsSpace(where[at])) ++at;
  const std::size_t word = at;
  while (at < where.size() &&
         (IsLetter(where[at]) || where[at] == '_' || (where[at] >= '0' && where[at] <= '9'))) {
    ++at;
  }
  // "=x" has no word before the sign, so it is no keyword address.
  if (at == word) return false;
  while (at < where.size() && IsSpace(where[at])) ++at;
  return at < where.size() && where[at] == '=';
}

bool IsServerAddress(const std::string& where) {
  return IsServerUrl(where) || IsKeywordAddress(where);
}

Result<> CheckScheme(const std::string& where) {
  if (Lowered(where).find("password=") != std::string::npos) {
    return Refused(
        "a record file is not named with a password: write a record server as "
        "postgresql://USER@HOST/DB or \"host=HOST dbname=DB\"");
  }
  const std::string scheme = Scheme(where);
  // A plain file name has an empty scheme and passes here as well.
  if (scheme.size() < 2 || IsServerUrl(where)) return {};
  if (IsPostgresScheme(scheme)) {
    return Refused("\"" + scheme +
                   ":\" without \"//\" names no record server: write postgresql://USER@HOST/DB");
  }
  return Refused("\"" + scheme +
                 ":\" is no place kavflash keeps records in: name an SQLite file (./" + scheme +
                 ":... for a name with a colon) or a PostgreSQL server, postgresql://USER@HOST/DB");
}

}  // namespace records
