// A private PulseAudio daemon for tests: one null sink of a fixed format, its monitor recorded.
// The daemon runs in a fresh temporary folder (runtime, state and cookie paths), needs no
// desktop, and is stopped by the destructor. Starting it points PULSE_SERVER of this process at
// it, so every PulseAudio client of the test talks to it alone.
#ifndef TESTS_PLATFORM_WINMM_PULSE_DAEMON_H
#define TESTS_PLATFORM_WINMM_PULSE_DAEMON_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_pulse {

constexpr uint32_t kRate = 22050;  // the sink's rate, mono 16-bit: espeak-ng's own format

class PulseDaemon {
 public:
  PulseDaemon() = default;
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // Starts the daemon and waits (at most 10 s) until it accepts clients; false on failure.
  bool Start();
  void Stop();
  const std::string& dir() const { return dir_; }

 private:
  pid_t pid_ = -1;
  std::string dir_;
};

// Records the null sink's monitor (mono, kRate) on a thread from Start to Stop.
class MonitorRecorder {
 public:
  MonitorRecorder() = default;
  ~MonitorRecorder() { Stop(); }
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  // Starts a new recording (a running one is stopped and its samples dropped).
  bool Start();
  // Stops recording and returns every sample recorded.
  std::vector<int16_t> Stop();
  // The samples recorded so far; recording goes on.
  std::vector<int16_t> Samples() const;
  // Waits (at most timeoutMs) until the samples recorded so far satisfy pred; its last answer.
  bool WaitUntil(const std::function<bool(const std::vector<int16_t>&)>& pred, int timeoutMs = 10000) const;
  // Waits (bounded) until the recording has grown by `ms` milliseconds of samples past its
  // length now: what the sink played meanwhile is in it, however slow the machine.
  void RecordOn(int ms) const;

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<int16_t> samples_;
};

// Position of the first place at or after `from` where `needle` occurs in `hay`, each sample
// within `tolerance`; -1 when it does not occur.
long FindSamples(const std::vector<int16_t>& hay, const std::vector<int16_t>& needle,
                 int tolerance = 2, size_t from = 0);

// Pseudo-random samples (fixed seed, never near zero) and a mono 16-bit WAV file of them.
std::vector<int16_t> NoiseSamples(size_t count, uint32_t seed);
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate = kRate);

}  // namespace testing_pulse

#endif
