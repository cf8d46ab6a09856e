/*
 * Runs the application as a child process in a temporary folder of its own and lets tests drive
 * and observe it from outside. AppFolder supplies the copied executable, settings and result
 * files, and must outlive the AppChild started from it, whose output files lie in the same folder.
 * AppChild owns the process and the write end of its standard input; its output goes to files that
 * are read again at each query. The free functions find, answer and close its windows through
 * xdotool, xprop and the uitest helpers. Waiting is done by polling through WaitFor, whose callers
 * check the state themselves afterwards.
 */
#include "tests/support/wait_until.h"
#include "tests/scanner/app_child.h"
#include "tests/platform/ui/x_input.h"
#include "tests/platform/ui/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace apptest {

namespace fs = std::filesystem;

// MainWindow compares this byte for byte with the decoded window title, so it has to match the
// application's title exactly.
const char* const kMainTitle = "Tarvex批扫平台(250115)";

const char* const kDemoSettings =
    "[Setting]\n"
    "CameraByDb=0\n"
    "CameraIndex=0\n"
    "ResolutionIndex=0\n"
    "OpenEAN13=1\nOpenEAN8=1\nOpenUPCA=1\nOpenUPCE=1\nOpenQR=1\nOpenDM=1\nOpenCODE39=1\n"
    "OutputTxt=1\n"
    "OutputKeyevent=0\n"
    "OutputAudio=0\n"
    "OutputWebsocket=1\n"
    "AutoMin=0\n";

// Collects the codes from the tab-separated files in the expected folder. Lines that are empty,
// start with # or have fewer than four columns are skipped. The fourth column holds the bytes in
// hexadecimal: 4142 becomes AB. Duplicates are kept.
std::vector<std::string> DemoCodes() {
  std::vector<std::string> codes;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(VONDREL_DEMOCAM_DIR) / "expected")) files.push_back(e.path());
  // Directory iteration has no defined order; sorting makes the result the same on each run.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cols;
      std::stringstream ss(line);
      for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
      if (cols.size() < 4) continue;
      std::string bytes;
      for (size_t i = 0; i + 1 < cols[3].size(); i += 2) bytes += (char)std::stoi(cols[3].substr(i, 2), nullptr, 16);
      codes.push_back(bytes);
    }
  }
  return codes;
}

AppFolder::AppFolder() {
  std::string tmpl = (fs::temp_directory_path() / "vondrel_app_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the writable buffer of tmpl, which
  // afterwards holds the real path.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  exeName_ = fs::path(VONDREL_APP_EXE).filename().string();
  fs::copy_file(VONDREL_APP_EXE, Exe());
  fs::copy(VONDREL_APP_SOUND_DIR, path_ / "sound", fs::copy_options::recursive);
}

AppFolder::~AppFolder() {
  // With an error code, a failed removal is ignored and does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path AppFolder::Exe() const { return path_ / exeName_; }

void AppFolder::RenameExe(const std::string& name) {
  // The rename comes first: if it throws, exeName_ still names the existing file.
  fs::rename(Exe(), path_ / name);
  exeName_ = name;
}

void AppFolder::WriteSettings(const std::string& text) const { WriteFile("Tarvex批扫平台.ini", text); }

// Name may contain subfolders, which are created as needed. An existing file is replaced, and
// binary mode keeps the line ends as given.
void AppFolder::WriteFile(const std::string& name, const std::string& text) const {
  fs::create_directories((path_ / name).parent_path());
  std::ofstream(path_ / name, std::ios::binary) << text;
}

std::vector<std::string> AppFolder::List(const std::string& folder) const {
  std::vector<std::string> names;
  // The error code turns a folder that does not exist into an empty list, so a test can ask before
  // the application has created it.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path_ / folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as an empty string.
std::string AppFolder::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Writes _n in decimal at _sz (room for 20 digits and a zero); safe between fork and exec.
void PutDecimal(char* _sz, long _n) {
  // Digits come out lowest first and are copied back in reverse: 305 is collected as 5, 0, 3. The
  // do loop writes a single 0 for zero; _n must not be negative.
  char digits[24];
  int len = 0;
  do {
    digits[len++] = (char)('0' + _n % 10);
    _n /= 10;
  } while (_n > 0);
  for (int i = 0; i < len; i++) _sz[i] = digits[len - 1 - i];
  _sz[len] = '\0';
}

// Tells whether an inherited entry gives way to one set for the child. The comparison includes the
// equals sign, so PATH=x replaces PATH but not PATHEXT. Entries in env must have the form
// NAME=value.
bool Overridden(const char* entry, const std::vector<std::string>& env) {
  if (std::strncmp(entry, "VONDREL_PROCESS_GROUP=", 22) == 0) return true;
  for (const std::string& e : env) {
    size_t eq = e.find('=');
    if (std::strncmp(entry, e.c_str(), eq + 1) == 0) return true;
  }
  return false;
}

}  // namespace

AppChild::AppChild(const AppFolder& folder, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, pid_t pgid) {
  std::string exe = folder.Exe().string();
  std::string dir = folder.Path().string();
  std::vector<std::string> envText;
  for (char** p = environ; *p != nullptr; p++) {
    if (!Overridden(*p, env)) envText.push_back(*p);
  }
  for (const std::string& e : env) envText.push_back(e);
  std::vector<char*> argv{exe.data()};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // Pointers are taken only now that envText is complete, since a later push_back could move the
  // strings.
  for (std::string& e : envText) envp.push_back(e.data());
  char groupEntry[64] = "VONDREL_PROCESS_GROUP=";
  envp.push_back(groupEntry);
  envp.push_back(nullptr);

  // Standard output goes to a file, so that a child that logs much never waits for the test.
  static int s32Run = 0;
  // The counter gives each run its own pair of files, even when several children share one folder.
  outPath_ = (folder.Path() / ("stdout_" + std::to_string(++s32Run) + ".txt")).string();
  errPath_ = (folder.Path() / ("stderr_" + std::to_string(s32Run) + ".txt")).string();
  int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // With O_CLOEXEC the executed program keeps no copy of the write end, so closing stdin_ here
  // really gives it end of file. The dup2 copies made in the child do not carry the flag.
  int in[2];
  if (out < 0 || err < 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // After the fork only simple system calls and PutDecimal are used, because another thread may
    // have held a lock, such as the allocator's, at that moment. All strings were therefore built
    // before. The number is written into the child's own copy of groupEntry, to which envp already
    // points.
    pid_t group = pgid != 0 ? pgid : getpid();
    setpgid(0, group);
    PutDecimal(groupEntry + 22, (long)group);
    dup2(in[0], STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  pgid_ = pgid != 0 ? pgid : pid_;
  setpgid(pid_, pgid_);  // also from here, so that the group exists before we signal it
  close(in[0]);
  close(out);
  close(err);
  stdin_ = in[1];
}

AppChild::~AppChild() {
  // Once reaped, the process number may belong to another process, so it must not be signalled or
  // waited for again. Only the child itself is killed here, not its group.
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (stdin_ >= 0) close(stdin_);
}

void AppChild::CloseStdin() {
  close(stdin_);
  stdin_ = -1;
}

bool AppChild::Running() {
  if (reaped_) return false;
  // WNOHANG returns at once. A successful call collects the exit status, which can be had only
  // once, so it is kept in status_ for WaitExit.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

// Returns -1 if the child still runs at the timeout, its exit code if it ended normally, or 128
// plus the signal number: SIGKILL, 9, gives 137.
int AppChild::WaitExit(std::chrono::milliseconds timeout) {
  WaitFor(timeout, [&] { return !Running(); });
  if (!reaped_) return -1;
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return 128 + WTERMSIG(status_);
}

// Reads the whole file again at each poll until done accepts it. On a timeout the text read last
// is returned, so the caller has to check it.
std::string AppChild::Output(std::chrono::milliseconds timeout,
                             const std::function<bool(const std::string&)>& done) {
  std::string out;
  WaitFor(timeout, [&] {
    std::ifstream in(outPath_, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return done(out);
  });
  return out;
}

std::string AppChild::Errors() const {
  std::ifstream in(errPath_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool AnswerBox(AppChild& child, const std::string& text, const std::string& key, std::chrono::milliseconds timeout) {
  std::string out = child.Output(timeout, [&](const std::string& o) { return o.find(text) != std::string::npos; });
  if (out.find(text) == std::string::npos) return false;
  // The key is repeated because a press may come before the box has the focus. The result true
  // says only that the text appeared; whether the child has ended must be asked separately.
  WaitFor(timeout, [&] {
    if (!child.Running()) return true;
    uitest::Run({"xdotool", "key", key});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return !child.Running();
  });
  return true;
}

std::vector<std::string> VisibleWindows(AppChild& child) {
  std::vector<std::string> found;
  for (unsigned long w : uitest::ClientWindowsOfPid(child.Pid())) {
    std::string state = uitest::Run({"xprop", "-id", std::to_string(w), "_NET_WM_STATE"});
    if (state.find("_NET_WM_STATE_HIDDEN") == std::string::npos) found.push_back(std::to_string(w));
  }
  return found;
}

// A minimised main window counts as hidden and is not found; the result is then empty.
std::string MainWindow(AppChild& child) {
  for (const std::string& id : VisibleWindows(child)) {
    if (WindowTitle(id) == kMainTitle) return id;
  }
  return std::string();
}

std::string WindowTitle(const std::string& id) {
  // _NET_WM_NAME(UTF8_STRING) = "..."; non-ASCII bytes come as octal escapes.
  std::string line = uitest::Run({"xprop", "-id", id, "_NET_WM_NAME"});
  size_t q = line.find('"');
  std::string title;
  // Without the property there is no quote, and the title stays empty. Otherwise \303\244 yields
  // the two bytes of one UTF-8 letter, and a backslash before a non-digit yields that character
  // itself.
  for (size_t i = q + 1; q != std::string::npos && i < line.size() && line[i] != '"'; i++) {
    if (line[i] == '\\' && i + 3 < line.size() && std::isdigit((unsigned char)line[i + 1])) {
      title += (char)std::stoi(line.substr(i + 1, 3), nullptr, 8);
      i += 3;
    } else if (line[i] == '\\' && i + 1 < line.size()) {
      title += line[++i];
    } else {
      title += line[i];
    }
  }
  return title;
}

bool CloseWindow(AppChild& child) {
  std::string id = MainWindow(child);
  if (id.empty()) return false;
  uitest::SendClose(std::stoul(id));
  return true;
}

std::string AppChild::SanitizerReports() const {
  std::ifstream in(errPath_);
  std::string reports;
  bool inReport = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos) {
      inReport = true;
    }
    // Nothing resets inReport, so everything after the first match is included, stack lines as
    // well as later ordinary output.
    if (inReport) reports += line + "\n";
  }
  return reports;
}

std::vector<std::string> TxtEntries(const AppFolder& folder) {
  std::vector<std::string> entries;
  for (const std::string& name : folder.List("txt")) {
    std::string text = folder.Read("txt/" + name);
    // Only text closed by CR LF counts as an entry: a file with a, CR LF, b gives just a, so a
    // line still being written is left out.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
      entries.push_back(text.substr(at, end - at));
    }
  }
  return entries;
}

bool WaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& ready) {
  return testsupport::WaitUntil(ready, timeout, std::chrono::milliseconds(20));
}

}  // namespace apptest
