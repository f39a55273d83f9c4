// The log file of --logfile: one line per reported or listed case, written at once.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "harness/cases/case.hpp"
#include "platform/files.hpp"

namespace suite {

class LogFile {
 public:
  // Creates or empties the file; throws OutputError when it cannot.
  explicit LogFile(const std::string& path);
  ~LogFile() = default;  // the file closes with it
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void write_result(const CompletedCase& done);
  void write_listed(const CaseDescriptor& descriptor);

 private:
  void write(std::string_view line);
  platform::OpenFile file_;
};

}  // namespace suite
