#pragma once

#include <string>

#include "services/result/Result.h"

// How kavflash tells a record server from a record file by its name alone, before anything
// is opened or made. ServerAddress.h reads a server's address.
namespace records {

// Whether `where` names a PostgreSQL server: it begins "postgresql://" or "postgres://",
// the scheme in any case (as URL schemes are).
bool IsServerUrl(const std::string& where);

// Whether `where` is libpq's keyword form, "host=db dbname=bench": its first word, after
// any spaces, is followed by "=" (spaces allowed before it), as in no file name kavflash
// is given.
bool IsKeywordAddress(const std::string& where);

// Whether `where` names a PostgreSQL server in either form.
bool IsServerAddress(const std::string& where);

// Refused when `where` names neither a file nor a server kavflash records to: it begins with
// a URL scheme of two or more letters and a colon ("mysql://", "http:", "postgresql:/"),
// where a file would be made under a name that may hold a password. A lone letter and a
// colon is a Windows drive, a file. Refused as well when it holds "password=", a server's
// address mistyped: no file is named with a password. The reason quotes the scheme only.
Result<> CheckScheme(const std::string& where);

}  // namespace records
