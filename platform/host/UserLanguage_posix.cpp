/*
 * Applies the gettext order to this process's own environment.
 */
#include "platform/host/Environment.h"
#include "platform/host/UserLanguage.h"

namespace host {

bool UserReadsJapanese() { return NamesJapanese(MessagesLocale(EnvironmentVariable)); }

}  // namespace host
