// The WebSocket server's line logger. See ServerLog.h.
#include "serverlog/ServerLog.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/win32/win32.h"
#include "serverlog/ServerLog_internal.h"

// Both are made while the program's static objects are built, before main and so before any
// thread can log or run the writer; neither is ever destroyed, so that threads still logging
// while the process exits find them whole.
ServerLogSettings& ServerLog::settings = *new ServerLogSettings;

namespace serverlog {
namespace {

constexpr size_t kTruncatedMessage = 256;
constexpr size_t kLocationSize = 512;

LogCore& g_processLog = *new LogCore(ServerLog::settings);

const char* levelText(int level) {
  static const char* const kTexts[] = {"[TRACE]", "[DEBUG]", "[INFO]", "[WARN]",
                                       "[ERROR]", "[SYSE]",  "[FATAL]", "[CRITICAL]"};
  return level >= 0 && level <= 7 ? kTexts[level] : "[INFO]";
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

LogCore& processLog() { return g_processLog; }

LogCore::LogCore(ServerLogSettings& settings, ServerLog::Clock clock) : settings_(settings), clock_(clock) {}

LogCore::~LogCore() {
  if (logFile_ != nullptr) fclose(logFile_);
}

void LogCore::setClock(ServerLog::Clock clock) { clock_.store(clock, std::memory_order_relaxed); }

struct timeval LogCore::now() const {
  struct timeval tv;
  ServerLog::Clock clock = clock_.load(std::memory_order_relaxed);
  if (clock != nullptr) {
    clock(&tv);
  } else {
    gettimeofday(&tv, nullptr);
  }
  return tv;
}

bool LogCore::openLogFile() {
  time_t seconds = now().tv_sec;
  struct tm tmNow;
  localtime_r(&seconds, &tmNow);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tmNow);
  std::string path = settings_.fileName + "." + stamp + "." + settings_.pidText + ".log";
  logFile_ = fopen(path.c_str(), "w+");
  return logFile_ != nullptr;
}

void LogCore::formatPrefix(int level, std::string& out) const {
  struct timeval tv = now();
  struct tm tmNow;
  localtime_r(&tv.tv_sec, &tmNow);
  char buf[96];
  snprintf(buf, sizeof buf, "%s[%04d-%02d-%02d %02d:%02d:%02d:%03d][%d]", levelText(level),
           tmNow.tm_year + 1900, tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min,
           tmNow.tm_sec, static_cast<int>(tv.tv_usec / 1000), static_cast<int>(GetCurrentThreadId()));
  out = buf;
}

bool LogCore::writeAll(const std::string& line) {
  if (logFile_ == nullptr) return false;
  std::string rest = line;
  while (!rest.empty()) {
    size_t n = fwrite(rest.data(), 1, rest.size(), logFile_);
    if (n == 0) return false;
    rest.erase(0, n);
  }
  fflush(logFile_);
  return true;
}

bool LogCore::logLineV(int level, const char* file, int line, const char* format, va_list args) {
  if (level != ServerLog::kCritical && level < settings_.level.load(std::memory_order_relaxed)) return false;

  std::string text;
  formatPrefix(level, text);
  char location[kLocationSize];
  snprintf(location, sizeof location, "[%s:%d]", file, line);
  text += location;
  std::string message = formatMessage(format, args);
  if (settings_.truncateMessages && message.size() > kTruncatedMessage) message.resize(kTruncatedMessage);
  text += message;
  if (!settings_.fileName.empty()) text += "\n";

  if (level == ServerLog::kSyse || level == ServerLog::kFatal) {
    printLine(text);
    bool result = true;
    if (!settings_.fileName.empty()) {
      std::lock_guard<std::mutex> fileLock(fileMutex_);
      if (logFile_ == nullptr && !openLogFile()) {
        result = false;
      } else {
        writeAll(text);
      }
    }
    if (level == ServerLog::kFatal) abort();
    return result;
  }

  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    lineQueue_.push_back(std::move(text));
  }
  queueCondition_.notify_one();
  return true;
}

void LogCore::writerThread() {
  for (;;) {
    if (!settings_.fileName.empty()) {
      std::lock_guard<std::mutex> fileLock(fileMutex_);
      if (logFile_ == nullptr || bytesWritten_ >= settings_.rollSize) {
        bytesWritten_ = 0;
        if (logFile_ != nullptr) fclose(logFile_);
        logFile_ = nullptr;
        if (!openLogFile()) return;
      }
    }
    std::string line;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueCondition_.wait(lock, [this] { return !lineQueue_.empty() || stopping_; });
      if (lineQueue_.empty()) return;
      line = std::move(lineQueue_.front());
      lineQueue_.pop_front();
    }
    printLine(line);
    if (!settings_.fileName.empty()) {
      std::lock_guard<std::mutex> fileLock(fileMutex_);
      if (!writeAll(line)) return;
      bytesWritten_ += static_cast<int64_t>(line.size());
    }
  }
}

void LogCore::stopWriter() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stopping_ = true;
  }
  queueCondition_.notify_all();
}

}  // namespace serverlog

void ServerLog::formatPrefix(int level, std::string& out) { serverlog::processLog().formatPrefix(level, out); }

bool ServerLog::writeAll(const std::string& line) { return serverlog::processLog().writeAll(line); }

bool ServerLog::logLine(int level, const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool result = serverlog::processLog().logLineV(level, file, line, format, args);
  va_end(args);
  return result;
}

void ServerLog::writerThread() { serverlog::processLog().writerThread(); }

void ServerLog::setClock(Clock clock) { serverlog::processLog().setClock(clock); }
