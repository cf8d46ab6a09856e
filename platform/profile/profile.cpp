// Profile files on POSIX: a small line parser shared by the reader and the writer, and an
// atomic replace for writes.
#include "platform/profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

enum class LineKind { kOther, kSection, kKey };

// One line of the file. Offsets index the file's text; `end` excludes the line end, `next` is
// where the following line starts (equal to `end` for a last line without a line end).
struct Line {
  size_t begin = 0;
  size_t end = 0;
  size_t next = 0;
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
  size_t name_end = 0;     // offset just past the key name
};

void Classify(std::string_view text, Line& line) {
  std::string_view body = text.substr(line.begin, line.end - line.begin);
  size_t lead = 0;
  while (lead < body.size() && IsBlank(body[lead])) ++lead;
  if (lead == body.size() || body[lead] == ';') return;
  if (body[lead] == '[') {
    size_t close = body.find(']', lead + 1);
    size_t stop = close == std::string_view::npos ? body.size() : close;
    line.kind = LineKind::kSection;
    line.name = Trim(body.substr(lead + 1, stop - lead - 1));
    return;
  }
  size_t eq = body.find('=');
  if (eq == std::string_view::npos) return;
  line.kind = LineKind::kKey;
  line.name = Trim(body.substr(0, eq));
  line.value = Trim(body.substr(eq + 1));
  line.name_end = line.name.empty() ? line.begin + eq
                                    : static_cast<size_t>(line.name.data() - text.data()) + line.name.size();
}

std::vector<Line> Parse(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    size_t lf = text.find('\n', pos);
    line.next = lf == std::string_view::npos ? text.size() : lf + 1;
    line.end = lf == std::string_view::npos ? text.size() : lf;
    if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;
    Classify(text, line);
    lines.push_back(line);
    pos = line.next;
  }
  return lines;
}

// Index of the first key line named `key` inside any appearance of section `app`, or -1.
long FindKey(const std::vector<Line>& lines, std::string_view app, std::string_view key) {
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.kind == LineKind::kSection)
      inside = SameName(l.name, app);
    else if (inside && l.kind == LineKind::kKey && SameName(l.name, key))
      return static_cast<long>(i);
  }
  return -1;
}

// The file calls in use: the system's unless a test installed others.
int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
const profile::FileCalls kSystemCalls = {SysOpen, ::read, ::write, ::fsync, ::close, ::rename};
std::atomic<const profile::FileCalls*> g_calls{&kSystemCalls};

#define PROFILE_CALL(name) (g_calls.load()->name != nullptr ? g_calls.load()->name : kSystemCalls.name)

// Reads the whole file into out, refusing what is not a regular file or is larger than
// kMaxFileSize. Returns what it found; *err is the errno of kUnreadable.
profile::Load ReadWhole(const char* path, std::string& out, int* err) {
  using profile::Load;
  out.clear();
  *err = 0;
  struct stat st;
  if (stat(path, &st) != 0) {
    *err = errno;
    return *err == ENOENT ? Load::kMissing : Load::kUnreadable;
  }
  // Checked before the open, so that a FIFO or a device is never opened for reading.
  if (!S_ISREG(st.st_mode)) return Load::kNotRegular;
  if (static_cast<uint64_t>(st.st_size) > profile::kMaxFileSize) return Load::kTooLarge;
  // O_NONBLOCK: should a FIFO take the file's place meanwhile, the open does not wait for it.
  int fd = PROFILE_CALL(open)(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    *err = errno;
    return *err == ENOENT ? Load::kMissing : Load::kUnreadable;
  }
  Load result = Load::kRead;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) result = Load::kNotRegular;
  char buf[8192];
  while (result == Load::kRead) {
    ssize_t n = PROFILE_CALL(read)(fd, buf, sizeof(buf));
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      if (out.size() > profile::kMaxFileSize) result = Load::kTooLarge;  // it grew meanwhile
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      *err = errno;
      result = Load::kUnreadable;
    }
  }
  PROFILE_CALL(close)(fd);
  if (result != Load::kRead) out.clear();
  return result;
}

DWORD CopyOut(std::string_view value, char* dst, DWORD size) {
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  if (n > 0) memcpy(dst, value.data(), n);
  dst[n] = '\0';
  return static_cast<DWORD>(n);
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool ValidNames(const char* app, const char* key, const char* value) {
  if (app == nullptr || key == nullptr || value == nullptr) return false;
  std::string_view a = Trim(app), k = Trim(key);
  if (a.empty() || a.find(']') != std::string_view::npos || HasLineBreak(app)) return false;
  if (k.empty() || k.find('=') != std::string_view::npos || HasLineBreak(key)) return false;
  if (k.front() == '[' || k.front() == ';') return false;
  return !HasLineBreak(value);
}

// The line end that new lines get: that of the file's first line, CR LF without one.
std::string_view LineEnd(std::string_view text) {
  size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return "\r\n";
  return (lf > 0 && text[lf - 1] == '\r') ? "\r\n" : "\n";
}

// The file's text with the key set.
std::string Edited(std::string_view text, std::string_view app, std::string_view key, std::string_view value) {
  std::vector<Line> lines = Parse(text);
  std::string_view eol = LineEnd(text);
  std::string out;
  long hit = FindKey(lines, app, key);
  if (hit >= 0) {
    const Line& l = lines[static_cast<size_t>(hit)];
    out.append(text.substr(0, l.name_end));
    out.append("=").append(value);
    out.append(text.substr(l.end));
    return out;
  }
  // After the last key line of the section's first appearance, or after its header.
  long after = -1;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.kind == LineKind::kSection) {
      if (after >= 0) break;
      inside = SameName(l.name, app);
      if (inside) after = static_cast<long>(i);
    } else if (inside && l.kind == LineKind::kKey) {
      after = static_cast<long>(i);
    }
  }
  size_t at = after >= 0 ? lines[static_cast<size_t>(after)].next : text.size();
  out.append(text.substr(0, at));
  if (!out.empty() && out.back() != '\n') out.append(eol);
  if (after < 0) out.append("[").append(app).append("]").append(eol);
  out.append(key).append("=").append(value).append(eol);
  out.append(text.substr(at));
  return out;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = PROFILE_CALL(write)(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new temporary file beside path, mode 0666 less the umask. Returns its descriptor or -1.
int CreateTemp(const std::string& path, std::string& tmp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1));
    int fd = PROFILE_CALL(open)(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes data to a temporary file beside path, flushes it and renames it over path. The new
// file keeps the permissions of the old one.
bool ReplaceFile(const std::string& path, const std::string& data) {
  struct stat st;
  bool existed = stat(path.c_str(), &st) == 0;
  std::string tmp;
  int fd = CreateTemp(path, tmp);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data) && (!existed || fchmod(fd, st.st_mode & 07777) == 0) && PROFILE_CALL(fsync)(fd) == 0;
  int err = errno;
  if (PROFILE_CALL(close)(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && PROFILE_CALL(rename)(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    errno = err;
    return false;
  }
  int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);  // makes the rename itself durable; a failure here loses nothing already written
    close(dir);
  }
  return true;
}

std::mutex g_writeMutex;

}  // namespace

struct profile::Snapshot::Impl {
  Load load = Load::kMissing;
  int error = 0;
  std::string text;
  std::vector<Line> lines;  // views into text
};

profile::Snapshot::Snapshot(const char* path) : impl_(std::make_unique<Impl>()) {
  if (path == nullptr) return;
  impl_->load = ReadWhole(path, impl_->text, &impl_->error);
  impl_->lines = Parse(impl_->text);
}

profile::Snapshot::~Snapshot() = default;

profile::Load profile::Snapshot::load() const { return impl_->load; }

int profile::Snapshot::error() const { return impl_->error; }

DWORD profile::Snapshot::GetString(const char* app, const char* key, const char* def, char* out, DWORD size) const {
  if (out == nullptr || size == 0) return 0;
  if (app == nullptr || key == nullptr) return CopyOut("", out, size);
  long hit = FindKey(impl_->lines, Trim(app), Trim(key));
  if (hit >= 0) return CopyOut(Unquote(impl_->lines[static_cast<size_t>(hit)].value), out, size);
  std::string_view fallback = def == nullptr ? std::string_view() : std::string_view(def);
  while (!fallback.empty() && IsBlank(fallback.back())) fallback.remove_suffix(1);
  return CopyOut(fallback, out, size);
}

void profile::SetFileCalls(const FileCalls* calls) { g_calls = calls != nullptr ? calls : &kSystemCalls; }

extern "C" DWORD GetPrivateProfileStringA(const char* _szAppName, const char* _szKeyName, const char* _szDefault,
                                          char* _szReturnedString, DWORD _u32Size, const char* _szFileName) {
  if (_szReturnedString == nullptr || _u32Size == 0) return 0;
  return profile::Snapshot(_szFileName).GetString(_szAppName, _szKeyName, _szDefault, _szReturnedString, _u32Size);
}

extern "C" BOOL WritePrivateProfileStringA(const char* _szAppName, const char* _szKeyName, const char* _szString,
                                           const char* _szFileName) {
  if (_szFileName == nullptr || _szFileName[0] == '\0' || !ValidNames(_szAppName, _szKeyName, _szString)) {
    errno = EINVAL;
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_writeMutex);
  std::string text;
  int err = 0;
  switch (ReadWhole(_szFileName, text, &err)) {
    case profile::Load::kRead:
    case profile::Load::kMissing:
      break;
    case profile::Load::kNotRegular: {  // never replace what is not a regular file
      struct stat st;
      errno = stat(_szFileName, &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return FALSE;
    }
    case profile::Load::kTooLarge:
      errno = EFBIG;
      return FALSE;
    case profile::Load::kUnreadable:
      errno = err;  // never replace a file that exists but could not be read
      return FALSE;
  }
  std::string edited = Edited(text, Trim(_szAppName), Trim(_szKeyName), _szString);
  return ReplaceFile(_szFileName, edited) ? TRUE : FALSE;
}
