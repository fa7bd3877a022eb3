#include "platform/host/ChildProcess.h"

namespace host {

ChildProcess::~ChildProcess() {
  CloseInput();
  if (process_ != -1) Wait();
  CloseHandle(output_.handle);
  CloseHandle(error_.handle);
}

bool ChildProcess::ReadLine(Output output, std::string& line) {
  Stream& stream = output == Output::Standard ? output_ : error_;
  for (;;) {
    const std::size_t end = stream.pending.find('\n');
    if (end != std::string::npos) {
      line = stream.pending.substr(0, end);
      stream.pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (!ReadSome(stream)) {
      // A last line without its line feed still counts.
      if (stream.pending.empty()) return false;
      line = std::move(stream.pending);
      stream.pending.clear();
      return true;
    }
  }
}

void ChildProcess::CloseInput() { CloseHandle(input_); }

}  // namespace host
