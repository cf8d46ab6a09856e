// The WebSocket server's line logger. See ServerLog.h.
#include "serverlog/ServerLog.h"

#include <sys/time.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>

#include "platform/win32/win32.h"

ServerLogSettings& ServerLog::settings = *new ServerLogSettings;

namespace {

constexpr size_t kTruncatedMessage = 256;
constexpr size_t kLocationSize = 512;

// The queue and the file. Built on first use and never destroyed: the writer thread waits on
// the condition for the life of the process, also while static objects are being destroyed.
struct LogState {
  std::mutex queueMutex;
  std::condition_variable queueCondition;
  std::deque<std::string> lineQueue;
  // The immediate path (SYSE, FATAL) and the writer thread both open, replace and write the
  // file: every such use happens under this second lock.
  std::mutex fileMutex;
  FILE* logFile = nullptr;
  int64_t bytesWritten = 0;
};

LogState& state() {
  static LogState* s = new LogState;
  return *s;
}

const char* levelText(int level) {
  static const char* const kTexts[] = {"[TRACE]", "[DEBUG]", "[INFO]", "[WARN]",
                                       "[ERROR]", "[SYSE]",  "[FATAL]", "[CRITICAL]"};
  return level >= 0 && level <= 7 ? kTexts[level] : "[INFO]";
}

// Opens a new log file named after the current local time; the caller holds fileMutex.
bool openLogFile(LogState& s) {
  time_t now = time(nullptr);
  struct tm tmNow;
  localtime_r(&now, &tmNow);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tmNow);
  std::string path = ServerLog::settings.fileName + "." + stamp + "." + ServerLog::settings.pidText + ".log";
  s.logFile = fopen(path.c_str(), "w+");
  return s.logFile != nullptr;
}

void printLine(const std::string& line) {
  fwrite(line.data(), 1, line.size(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
  OutputDebugStringA(line.c_str());
  OutputDebugStringA("\n");
}

std::string formatMessage(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int len = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (len <= 0) return std::string();
  std::string message(static_cast<size_t>(len), '\0');
  vsnprintf(message.data(), message.size() + 1, format, args);
  return message;
}

}  // namespace

void ServerLog::formatPrefix(int level, std::string& out) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tmNow;
  localtime_r(&tv.tv_sec, &tmNow);
  char buf[96];
  snprintf(buf, sizeof buf, "%s[%04d-%02d-%02d %02d:%02d:%02d:%03d][%d]", levelText(level),
           tmNow.tm_year + 1900, tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min,
           tmNow.tm_sec, static_cast<int>(tv.tv_usec / 1000), static_cast<int>(GetCurrentThreadId()));
  out = buf;
}

bool ServerLog::writeAll(const std::string& line) {
  LogState& s = state();
  if (s.logFile == nullptr) return false;
  std::string rest = line;
  while (!rest.empty()) {
    size_t n = fwrite(rest.data(), 1, rest.size(), s.logFile);
    if (n == 0) return false;
    rest.erase(0, n);
  }
  fflush(s.logFile);
  return true;
}

bool ServerLog::logLine(int level, const char* file, int line, const char* format, ...) {
  if (level != kCritical && level < settings.level.load(std::memory_order_relaxed)) return false;

  std::string text;
  formatPrefix(level, text);
  char location[kLocationSize];
  snprintf(location, sizeof location, "[%s:%d]", file, line);
  text += location;
  va_list args;
  va_start(args, format);
  std::string message = formatMessage(format, args);
  va_end(args);
  if (settings.truncateMessages && message.size() > kTruncatedMessage) message.resize(kTruncatedMessage);
  text += message;
  if (!settings.fileName.empty()) text += "\n";

  LogState& s = state();
  if (level == kSyse || level == kFatal) {
    printLine(text);
    bool result = true;
    if (!settings.fileName.empty()) {
      std::lock_guard<std::mutex> fileLock(s.fileMutex);
      if (s.logFile == nullptr && !openLogFile(s)) {
        result = false;
      } else {
        writeAll(text);
      }
    }
    if (level == kFatal) abort();
    return result;
  }

  {
    std::lock_guard<std::mutex> lock(s.queueMutex);
    s.lineQueue.push_back(std::move(text));
  }
  s.queueCondition.notify_one();
  return true;
}

void ServerLog::writerThread() {
  LogState& s = state();
  for (;;) {
    if (!settings.fileName.empty()) {
      std::lock_guard<std::mutex> fileLock(s.fileMutex);
      if (s.logFile == nullptr || s.bytesWritten >= settings.rollSize) {
        s.bytesWritten = 0;
        if (s.logFile != nullptr) fclose(s.logFile);
        s.logFile = nullptr;
        if (!openLogFile(s)) return;
      }
    }
    std::string line;
    {
      std::unique_lock<std::mutex> lock(s.queueMutex);
      s.queueCondition.wait(lock, [&s] { return !s.lineQueue.empty(); });
      line = std::move(s.lineQueue.front());
      s.lineQueue.pop_front();
    }
    printLine(line);
    if (!settings.fileName.empty()) {
      std::lock_guard<std::mutex> fileLock(s.fileMutex);
      if (!writeAll(line)) return;
      s.bytesWritten += static_cast<int64_t>(line.size());
    }
  }
}
