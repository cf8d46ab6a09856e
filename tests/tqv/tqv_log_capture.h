// Reading back the log lines that the in-house modules write, for tests.
//
// Each test program logs to a file of its own in the temporary folder, named before the first
// line is printed. LogCapture remembers where the file ended when it was made and parses the
// lines written since. FatalLines runs a body in a forked child that is expected to abort through
// TQV_DEBUG_Fatal and returns the lines of the "assert.txt" it left.
#ifndef TESTS_TQV_TQV_LOG_CAPTURE_H
#define TESTS_TQV_TQV_LOG_CAPTURE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tqv_test {

struct LogLine {
  std::string level;     // "INFO  ", "DEBUG ", "FAILED", "ASSERT" (padded to six)
  std::string function;
  std::string message;
};

// Parses log lines; a text that is not a log line becomes a line with an empty level.
std::vector<LogLine> ParseLogLines(const std::string& text);

class LogCapture {
 public:
  LogCapture();
  std::vector<LogLine> Lines() const;  // lines written since construction

 private:
  uint64_t mark_;
};

// Runs body in a child process inside a fresh folder; the child must die (abort). Returns the
// lines of "assert.txt" (empty when the child wrote none).
std::vector<LogLine> FatalLines(const std::function<void()>& body);

}  // namespace tqv_test

#endif
