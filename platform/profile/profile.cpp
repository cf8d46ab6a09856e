// Profile files on POSIX: a small line parser shared by the reader and the writer, and an
// atomic replace for writes.
#include "platform/profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

// Reads the whole file. Returns 0, or an errno value (ENOENT for a missing file).
int ReadWhole(const char* path, std::string& out) {
  out.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[8192];
  int err = 0;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  close(fd);
  return err;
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
    ssize_t n = write(fd, data.data() + done, data.size() - done);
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
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
  bool ok = WriteAll(fd, data) && (!existed || fchmod(fd, st.st_mode & 07777) == 0) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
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

extern "C" DWORD GetPrivateProfileStringA(const char* _szAppName, const char* _szKeyName, const char* _szDefault,
                                          char* _szReturnedString, DWORD _u32Size, const char* _szFileName) {
  if (_szReturnedString == nullptr || _u32Size == 0) return 0;
  if (_szAppName == nullptr || _szKeyName == nullptr) return CopyOut("", _szReturnedString, _u32Size);
  std::string text;
  if (_szFileName != nullptr && ReadWhole(_szFileName, text) == 0) {
    std::vector<Line> lines = Parse(text);
    long hit = FindKey(lines, Trim(_szAppName), Trim(_szKeyName));
    if (hit >= 0) return CopyOut(Unquote(lines[static_cast<size_t>(hit)].value), _szReturnedString, _u32Size);
  }
  std::string_view def = _szDefault == nullptr ? std::string_view() : std::string_view(_szDefault);
  while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
  return CopyOut(def, _szReturnedString, _u32Size);
}

extern "C" BOOL WritePrivateProfileStringA(const char* _szAppName, const char* _szKeyName, const char* _szString,
                                           const char* _szFileName) {
  if (_szFileName == nullptr || _szFileName[0] == '\0' || !ValidNames(_szAppName, _szKeyName, _szString)) {
    errno = EINVAL;
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_writeMutex);
  std::string text;
  int err = ReadWhole(_szFileName, text);
  if (err != 0 && err != ENOENT) {
    errno = err;  // never replace a file that exists but could not be read
    return FALSE;
  }
  std::string edited = Edited(text, Trim(_szAppName), Trim(_szKeyName), _szString);
  return ReplaceFile(_szFileName, edited) ? TRUE : FALSE;
}
