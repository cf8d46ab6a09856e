// The WebSocket server's line logger.
//
// Process-wide: one settings record, one queue of finished lines and one writer thread. Every
// part of the server logs through ServerLog::logLine from any thread. A line is filtered by its
// level and formatted on the caller's thread; SYSE and FATAL lines are printed at once by the
// caller (FATAL then stops the process), all others are queued for the writer thread, which
// prints them to standard output and the debugger output and, when a file name is set, appends
// them to a log file that is replaced by a fresh one once it has grown past rollSize.
//
// Thread safety: any thread. The settings are written before the writer thread starts (level a
// moment after) and only read afterwards.
#ifndef SERVERLOG_SERVERLOG_H
#define SERVERLOG_SERVERLOG_H

#include <atomic>
#include <cstdint>
#include <string>

struct timeval;

// The settings record; built before main with the values in the comments.
struct ServerLogSettings {
  std::string fileName = "default";  // base name (with folder) of the log file; empty: no file
  std::string pidText;               // put into the file name ("%05d" of the process id)
  bool truncateMessages = false;     // cut the message part of each line to 256 characters
  int64_t rollSize = 10 * 1024 * 1024;  // file size at which the writer starts a new file
  std::atomic<int> level{2};         // lowest level output; CRITICAL (7) passes whatever it holds
};

class ServerLog {
 public:
  // Levels; the text of each line's first part is "[TRACE]" ... "[CRITICAL]". Any other number
  // prints as "[INFO]".
  enum Level {
    kTrace = 0,
    kDebug = 1,
    kInfo = 2,
    kWarn = 3,
    kError = 4,
    kSyse = 5,
    kFatal = 6,
    kCritical = 7,
  };

  // Where the log reads the time of its lines and file names: fills *now with the time since
  // 1970 (seconds and microseconds), as gettimeofday does.
  using Clock = void (*)(struct timeval* now);

  // The process-wide settings. Never destroyed, so that threads still logging while the
  // process exits read valid settings.
  static ServerLogSettings& settings;

  // Filters, formats and outputs one line: the level text, "[" local time
  // "YYYY-MM-DD hh:mm:ss:mmm" "]", "[" thread id "]", "[file:line]", the message, and "\n" when
  // a file name is set. Returns false when the level filters the line out, or when a SYSE line
  // finds no log file open and cannot open one; true otherwise. A FATAL line never returns.
  static bool logLine(int level, const char* file, int line, const char* format, ...)
      __attribute__((__format__(__printf__, 4, 5)));

  // Writes the level text, the time and the thread id into out (replacing its contents).
  static void formatPrefix(int level, std::string& out);

  // Writes the whole line to the open log file and flushes it; false when a write makes no
  // progress (or no file is open). The caller holds the file lock.
  static bool writeAll(const std::string& line);

  // The writer thread's body: runs for the life of the process. Start it once, as
  // std::thread(ServerLog::writerThread), and never join it.
  static void writerThread();

  // Hands the log a clock (nullptr: the system's clock, which it reads unless told otherwise).
  // Any thread; lines already formatted keep their time.
  static void setClock(Clock clock);
};

// Shorthand for the server library: SERVER_LOG(ServerLog::kDebug, "net/EventLoop", "fmt", ...).
#define SERVER_LOG(level, file, ...) ServerLog::logLine((level), (file), __LINE__, __VA_ARGS__)

#endif
