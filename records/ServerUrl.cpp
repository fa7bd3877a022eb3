#include "records/ServerUrl.h"

#include <algorithm>
#include <cctype>

#include "records/Sha256.h"

namespace records {

namespace {

struct UrlParts {
  std::string withoutPassword;
  std::vector<std::string> passwords;
};

UrlParts Split(const std::string& url) {
  UrlParts parts;
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return {url, {}};
  const std::size_t authorityStart = schemeEnd + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?", authorityStart), url.size());
  std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::size_t colon = authority.find(':');
    if (colon < at) {
      parts.passwords.push_back(authority.substr(colon + 1, at - colon - 1));
      authority.erase(colon, at - colon);
    }
  }
  const std::size_t queryStart = url.find('?', authorityStart);
  std::string path = url.substr(authorityEnd, std::min(queryStart, url.size()) - authorityEnd);
  std::string query;
  if (queryStart != std::string::npos) {
    std::size_t start = queryStart + 1;
    while (start <= url.size()) {
      const std::size_t end = std::min(url.find('&', start), url.size());
      const std::string item = url.substr(start, end - start);
      if (item.rfind("password=", 0) == 0) {
        parts.passwords.push_back(item.substr(9));
      } else if (!item.empty()) {
        query += (query.empty() ? "?" : "&") + item;
      }
      start = end + 1;
    }
  }
  parts.withoutPassword = url.substr(0, authorityStart) + authority + path + query;
  return parts;
}

std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

bool IsServerUrl(const std::string& where) {
  return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

std::string UrlWithoutPassword(const std::string& url) { return Split(url).withoutPassword; }

std::string HidePassword(const std::string& text, const std::string& url) {
  std::string hidden = text;
  for (const std::string& password : Split(url).passwords) {
    ReplaceAll(hidden, password, "***");
    ReplaceAll(hidden, PercentDecoded(password), "***");
  }
  return hidden;
}

std::string SpoolStem(const std::string& url) {
  const std::string shown = UrlWithoutPassword(url);
  return Sha256Hex(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size()).substr(0, 16);
}

std::vector<std::pair<std::string, std::string>> ConnectionParameters(const std::string& url) {
  return {
      {"fallback_application_name", "kavflash"},
      {"connect_timeout", std::to_string(ConnectTimeoutSeconds)},
      {"dbname", url},
      {"client_encoding", "UTF8"},
  };
}

}  // namespace records
