// PlaySoundA on libsndfile and the PulseAudio simple API. The caller's thread reads the file;
// one player thread plays the newest request in chunks of 10 ms and drops what is left of a
// sound as soon as a newer request arrives, so a sound is cut short, never mixed.
#include "platform/winmm/winmm.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Sound {
  uint64_t id = 0;
  uint32_t rate = 0;
  uint32_t channels = 0;
  std::vector<int16_t> samples;  // interleaved frames
};

// Reads a whole sound file as 16-bit samples; false when it cannot be read.
bool LoadSound(const char* path, Sound* sound) {
  SF_INFO info = {};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (file == nullptr) return false;
  bool ok = info.channels > 0 && info.channels <= 8 && info.samplerate > 0 && info.frames >= 0;
  if (ok) {
    sound->rate = static_cast<uint32_t>(info.samplerate);
    sound->channels = static_cast<uint32_t>(info.channels);
    sound->samples.resize(static_cast<size_t>(info.frames) * sound->channels);
    sf_count_t got = sf_readf_short(file, sound->samples.data(), info.frames);
    sound->samples.resize(static_cast<size_t>(got < 0 ? 0 : got) * sound->channels);
  }
  sf_close(file);
  return ok;
}

class Player {
 public:
  Player() : thread_([this] { Run(); }) { thread_.detach(); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Hands a sound to the player, replacing any other; for a synchronous call waits for its end.
  bool Play(std::unique_ptr<Sound> sound, bool wait) {
    std::unique_lock<std::mutex> lock(mu_);
    uint64_t id = ++next_id_;
    sound->id = id;
    pending_ = std::move(sound);
    cv_.notify_all();
    if (!wait) return true;
    cv_.wait(lock, [&] { return finished_id_ >= id; });
    return finished_ok_id_ == id;
  }

 private:
  void Run() {
    for (;;) {
      std::unique_ptr<Sound> sound;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return pending_ != nullptr; });
        sound = std::move(pending_);
      }
      bool ok = Output(*sound);
      std::lock_guard<std::mutex> lock(mu_);
      finished_id_ = sound->id;
      if (ok) finished_ok_id_ = sound->id;
      cv_.notify_all();
    }
  }

  bool Superseded(uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    return next_id_ != id;
  }

  // Plays one sound to its end (true), or until a newer request (false).
  bool Output(const Sound& sound) {
    pa_sample_spec spec = {PA_SAMPLE_S16LE, sound.rate, static_cast<uint8_t>(sound.channels)};
    const uint32_t frame_bytes = 2 * sound.channels;
    // Playback starts once 100 ms are buffered and the server is kept up to 500 ms ahead, so a
    // busy machine does not starve the stream into gaps; a replaced sound is flushed at once,
    // so the long buffer does not make it run on.
    pa_buffer_attr attr;
    attr.maxlength = UINT32_MAX;
    attr.tlength = sound.rate / 2 * frame_bytes;  // 500 ms
    attr.prebuf = sound.rate / 10 * frame_bytes;  // 100 ms
    attr.minreq = UINT32_MAX;
    attr.fragsize = UINT32_MAX;
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "Vondrel", PA_STREAM_PLAYBACK, nullptr, "sound", &spec,
                                 nullptr, &attr, &error);
    if (s == nullptr) return false;
    const size_t chunk = std::max<size_t>(sound.rate / 100, 1) * sound.channels;  // 10 ms
    bool ok = true;
    for (size_t pos = 0; pos < sound.samples.size() && ok; pos += chunk) {
      if (Superseded(sound.id)) {
        pa_simple_flush(s, &error);
        ok = false;
        break;
      }
      size_t n = std::min(chunk, sound.samples.size() - pos);
      ok = pa_simple_write(s, sound.samples.data() + pos, n * sizeof(int16_t), &error) == 0;
    }
    if (ok) ok = pa_simple_drain(s, &error) == 0;
    pa_simple_free(s);
    return ok;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<Sound> pending_;  // guarded by mu_
  uint64_t next_id_ = 0;            // id of the newest request; guarded by mu_
  uint64_t finished_id_ = 0;        // newest sound that has ended; guarded by mu_
  uint64_t finished_ok_id_ = 0;     // newest sound that played to its end; guarded by mu_
  std::thread thread_;
};

// The player lives until the process exits; it is never destroyed, so no exit-time destructor
// races its thread.
Player& ThePlayer() {
  static Player* player = new Player();
  return *player;
}

}  // namespace

extern "C" BOOL PlaySoundA(const char* _szSound, HMODULE _hndModule, DWORD _u32Flags) {
  (void)_hndModule;
  if (_szSound == nullptr || (_u32Flags & SND_FILENAME) == 0) return FALSE;
  auto sound = std::make_unique<Sound>();
  if (!LoadSound(_szSound, sound.get())) return FALSE;
  return ThePlayer().Play(std::move(sound), (_u32Flags & SND_ASYNC) == 0) ? TRUE : FALSE;
}
