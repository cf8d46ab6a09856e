// The server log's machinery as an object, for ServerLog.cpp and the log's own tests.
//
// ServerLog's process-wide functions use one LogCore, made before main over ServerLog::settings.
// A test makes LogCores of its own, each with its own settings and clock, to drive the log file,
// its rolling and the end of the writer thread without touching the process's log. Not for the
// rest of the program: it logs through ServerLog.
//
// Thread safety: any thread, as ServerLog. The settings are written before the writer thread
// starts (level a moment after) and only read afterwards.
#ifndef SERVERLOG_SERVERLOG_INTERNAL_H
#define SERVERLOG_SERVERLOG_INTERNAL_H

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "serverlog/ServerLog.h"

namespace serverlog {

class LogCore {
 public:
  // The core keeps a reference to settings; clock nullptr reads the system's clock.
  explicit LogCore(ServerLogSettings& settings, ServerLog::Clock clock = nullptr);
  ~LogCore();  // closes the log file; the writer thread must have returned
  LogCore(const LogCore&) = delete;
  LogCore& operator=(const LogCore&) = delete;

  void setClock(ServerLog::Clock clock);  // nullptr: the system's clock again

  // ServerLog::logLine with its arguments as a va_list.
  bool logLineV(int level, const char* file, int line, const char* format, va_list args)
      __attribute__((__format__(__printf__, 5, 0)));
  void formatPrefix(int level, std::string& out) const;
  bool writeAll(const std::string& line);  // the caller holds the file lock
  // The writer thread's body: runs until stopWriter() (never for the process's log).
  void writerThread();
  // Asks the writer thread to return once every queued line is out.
  void stopWriter();

 private:
  struct timeval now() const;
  bool openLogFile();  // the caller holds fileMutex_

  ServerLogSettings& settings_;
  std::atomic<ServerLog::Clock> clock_;

  // The queue of lines for the writer thread.
  std::mutex queueMutex_;
  std::condition_variable queueCondition_;
  std::deque<std::string> lineQueue_;   // guarded by queueMutex_
  bool stopping_ = false;               // guarded by queueMutex_

  // The immediate path (SYSE, FATAL) and the writer thread both open, replace and write the
  // file: every such use happens under this second lock.
  std::mutex fileMutex_;
  FILE* logFile_ = nullptr;   // guarded by fileMutex_
  int64_t bytesWritten_ = 0;  // guarded by fileMutex_
};

// The core behind ServerLog's process-wide functions.
LogCore& processLog();

}  // namespace serverlog

#endif
