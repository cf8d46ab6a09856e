/*
 * Runs a PulseAudio daemon with a null sink, records what is played into that sink, and makes and
 * finds the test samples. PulseDaemon::Start must succeed before MonitorRecorder::Start, because
 * it sets PULSE_SERVER, through which the recorder's connection finds the daemon. A thread of the
 * recorder appends chunks to samples_ under mu_, and the other methods work on copies taken under
 * the same lock. NoiseSamples and WriteWav produce a sound file, and FindSamples looks for its
 * samples in such a copy.
 */
#include "tests/platform/winmm/pulse_daemon.h"

#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace testing_pulse {

namespace {

// Tells whether something accepts connections on the socket, which the daemon does once its
// protocol module is loaded. The connection is closed again at once.
bool CanConnect(const std::string& socket_path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  // One byte less than the field is copied, so the zero from the initialisation stays as the
  // terminator.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

}  // namespace

PulseDaemon::~PulseDaemon() { Stop(); }

bool PulseDaemon::Start() {
  char tmpl[] = "/tmp/vondrel-pulse-XXXXXX";
  // mkdtemp writes the final name over the X characters, so tmpl has to be a writable array.
  if (mkdtemp(tmpl) == nullptr) return false;
  dir_ = tmpl;
  const std::string socket_path = dir_ + "/native";
  // Without rewinds the monitor holds every sample that was played, from the first.
  const std::string sink = "module-null-sink sink_name=vtest rate=" + std::to_string(kRate) +
                           " channels=1 format=s16le norewinds=1";
  const std::string proto = "module-native-protocol-unix socket=" + socket_path + " auth-anonymous=1";
  const std::string log = dir_ + "/daemon.log";
  // Started with posix_spawn: the test process may have threads (a recorder, a decode thread).
  testsupport::ChildEnv env({"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "PULSE_RUNTIME_PATH=" + dir_ + "/rt",
                             "PULSE_STATE_PATH=" + dir_ + "/st", "DBUS_SESSION_BUS_ADDRESS=disabled:", "DISPLAY",
                             "PULSE_SERVER"});
  // With -n the default start-up script is not read, so the two -L options decide which modules
  // are loaded. The negative idle time keeps the daemon running while no client is connected.
  const char* const argv[] = {"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                              "--use-pid-file=no", "--disable-shm=yes", "--realtime=no", "--high-priority=no",
                              "--log-target=stderr", "-L", sink.c_str(), "-L", proto.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the opening of descriptor 1, so that error output lands in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, const_cast<char* const*>(argv), env.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    return false;
  }
  setenv("PULSE_SERVER", ("unix:" + socket_path).c_str(), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (CanConnect(socket_path)) return true;
    // A daemon that ended by itself is noticed here without waiting out the 10 s. This call has
    // reaped it, so its id is forgotten and Stop does not use it again.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    usleep(20 * 1000);
  }
  // On a timeout pid_ and dir_ stay set, so Stop still ends the daemon and removes its folder.
  return false;
}

void PulseDaemon::Stop() {
  if (pid_ > 0) {
    testsupport::StopChild(pid_);
    pid_ = -1;
  }
  // The folder goes after the daemon, which keeps its log and socket there. The error code stops a
  // failed removal from throwing, which matters because the destructor comes through here.
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

bool MonitorRecorder::Start() {
  // Assigning a new thread to thread_ while the old one is still joinable would end the program.
  Stop();
  {
    std::lock_guard<std::mutex> lock(mu_);
    samples_.clear();
  }
  pa_sample_spec spec = {PA_SAMPLE_S16LE, kRate, 1};
  pa_buffer_attr attr;
  attr.maxlength = UINT32_MAX;
  attr.tlength = UINT32_MAX;
  attr.prebuf = UINT32_MAX;
  attr.minreq = UINT32_MAX;
  // 22050 / 100 is 220 samples of 2 bytes, so 440 bytes a fragment; the thread below reads in
  // chunks of the same size. The fields set to UINT32_MAX leave the choice to the server.
  attr.fragsize = kRate / 100 * 2;  // 10 ms
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "test-recorder", PA_STREAM_RECORD, "vtest.monitor",
                               "monitor", &spec, nullptr, &attr, &error);
  if (s == nullptr) return false;
  // Cleared before the thread starts, or the flag left by an earlier Stop would end its loop at
  // once.
  stop_ = false;
  // The thread owns the connection s and frees it when the loop ends, whether through stop_ or a
  // failed read.
  thread_ = std::thread([this, s] {
    std::vector<int16_t> chunk(kRate / 100);
    while (!stop_) {
      int err = 0;
      // Blocks until a full chunk has arrived, and does so without holding mu_, so Samples need
      // not wait for audio.
      if (pa_simple_read(s, chunk.data(), chunk.size() * 2, &err) != 0) break;
      std::lock_guard<std::mutex> lock(mu_);
      samples_.insert(samples_.end(), chunk.begin(), chunk.end());
    }
    pa_simple_free(s);
  });
  return true;
}

std::vector<int16_t> MonitorRecorder::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy and keeps the samples, so a second Stop gives the same recording until Start
  // clears it.
  return samples_;
}

std::vector<int16_t> MonitorRecorder::Samples() const {
  std::lock_guard<std::mutex> lock(mu_);
  return samples_;
}

bool MonitorRecorder::WaitUntil(const std::function<bool(const std::vector<int16_t>&)>& pred, int timeoutMs) const {
  // pred works on a fresh copy with mu_ released, so a slow search does not hold up the recording
  // thread.
  return testsupport::WaitUntil([&] { return pred(Samples()); }, std::chrono::milliseconds(timeoutMs),
                                std::chrono::milliseconds(20));
}

void MonitorRecorder::RecordOn(int ms) const {
  // Counts samples and not time: for 500 ms the recording must grow by 22050 * 500 / 1000 = 11025
  // samples.
  const size_t want = Samples().size() + kRate * static_cast<size_t>(ms) / 1000;
  WaitUntil([&](const std::vector<int16_t>& rec) { return rec.size() >= want; }, ms + 10000);
}

long FindSamples(const std::vector<int16_t>& hay, const std::vector<int16_t>& needle, int tolerance,
                 size_t from) {
  if (needle.empty() || hay.size() < needle.size()) return -1;
  // Each start position is tried in turn. With hay {0, 5, 6, 7}, needle {6, 8} and tolerance 1,
  // position 1 fails at its second sample (6 against 8) and position 2 matches, so the result is
  // 2. A from too near the end gives -1.
  for (size_t pos = from; pos + needle.size() <= hay.size(); ++pos) {
    size_t i = 0;
    while (i < needle.size() && std::abs(hay[pos + i] - needle[i]) <= tolerance) ++i;
    if (i == needle.size()) return static_cast<long>(pos);
  }
  return -1;
}

// The same seed gives the same samples, and seed 0 counts as 1. The values come from the upper
// bits of a linear congruential generator, whose low bits repeat after short periods.
std::vector<int16_t> NoiseSamples(size_t count, uint32_t seed) {
  std::vector<int16_t> out(count);
  uint32_t x = seed ? seed : 1;
  for (auto& s : out) {
    x = x * 1664525u + 1013904223u;
    int v = static_cast<int>((x >> 16) % 16000) - 8000;
    // Moves values away from silence: v lies in -8000 to 7999, so the results lie in -8500 to -501
    // or 500 to 8499. With seed 1 the first x is 1015568748, its upper half 15496, v 7496 and the
    // sample 7996.
    s = static_cast<int16_t>(v >= 0 ? v + 500 : v - 500);
  }
  return out;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate) {
  SF_INFO info = {};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return false;
  sf_count_t n = sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  // A short write, such as on a full disk, counts as failure, though the incomplete file stays in
  // place.
  return n == static_cast<sf_count_t>(samples.size());
}

}  // namespace testing_pulse
