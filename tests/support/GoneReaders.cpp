// Linked into every test program: as the shipped programs do, a write to a child that has
// ended fails instead of ending the program (which, with the child gone, dies of SIGPIPE).
#include "platform/host/ChildProcess.h"

namespace {

[[maybe_unused]] const bool GoneReadersIgnored = (host::IgnoreGoneReaders(), true);

}  // namespace
