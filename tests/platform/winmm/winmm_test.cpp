// PlaySoundA against a real PulseAudio daemon: what arrives at the null sink's monitor is
// compared sample by sample with the file that was played.
#include "platform/winmm/winmm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "tests/platform/winmm/pulse_daemon.h"

using namespace testing_pulse;
using Clock = std::chrono::steady_clock;

namespace {

long MsSince(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

std::vector<int16_t> Slice(const std::vector<int16_t>& v, size_t from, size_t count) {
  return std::vector<int16_t>(v.begin() + from, v.begin() + from + count);
}

class PlaySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon_.Start()) << "pulseaudio did not start";
    ASSERT_TRUE(recorder_.Start());
  }
  // Writes a noise file of `ms` milliseconds and returns its path and samples.
  std::string MakeFile(const char* name, uint32_t ms, uint32_t seed, std::vector<int16_t>* samples) {
    *samples = NoiseSamples(kRate * ms / 1000, seed);
    std::string path = daemon_.dir() + "/" + name;
    EXPECT_TRUE(WriteWav(path, *samples));
    return path;
  }
  // Waits (bounded) until the recording holds the samples; true when it does.
  bool Heard(const std::vector<int16_t>& samples) {
    return recorder_.WaitUntil([&](const std::vector<int16_t>& rec) { return FindSamples(rec, samples) >= 0; });
  }

  PulseDaemon daemon_;
  MonitorRecorder recorder_;
};

TEST_F(PlaySoundTest, SynchronousCallReturnsAfterEverySampleHasPlayed) {
  std::vector<int16_t> samples;
  std::string path = MakeFile("a.wav", 600, 7, &samples);
  auto t0 = Clock::now();
  EXPECT_TRUE(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_SYNC));
  EXPECT_GE(MsSince(t0), 550) << "returned before the sound could have played";
  // The monitor lags the sink by its own latency: the last samples reach the recording later.
  EXPECT_TRUE(Heard(samples)) << "the file's samples did not all reach the sink";
}

TEST_F(PlaySoundTest, AsynchronousCallReturnsAtOnceAndThePlayerPlaysTheWholeFile) {
  std::vector<int16_t> samples;
  std::string path = MakeFile("long.wav", 2000, 11, &samples);
  auto t0 = Clock::now();
  EXPECT_TRUE(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT));
  EXPECT_LT(MsSince(t0), 1000) << "an asynchronous call waited for its sound";
  EXPECT_TRUE(Heard(samples));
}

TEST_F(PlaySoundTest, ANewSoundCutsShortTheOneStillPlaying) {
  std::vector<int16_t> first, second;
  std::string a = MakeFile("first.wav", 2000, 21, &first);
  std::string b = MakeFile("second.wav", 300, 22, &second);
  ASSERT_TRUE(PlaySoundA(a.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
  ASSERT_TRUE(Heard(Slice(first, 0, kRate / 10))) << "the first sound never started";
  EXPECT_TRUE(PlaySoundA(b.c_str(), nullptr, SND_FILENAME | SND_SYNC));
  EXPECT_TRUE(Heard(second)) << "the replacing sound was not played whole";
  // Record on until the first sound would have ended had it run on: its last part never comes.
  recorder_.RecordOn(static_cast<int>(first.size() * 1000 / kRate) + 200);
  std::vector<int16_t> rec = recorder_.Stop();
  EXPECT_LT(FindSamples(rec, Slice(first, first.size() - kRate / 2, kRate / 10)), 0)
      << "the first sound ran on to its end";
}

TEST_F(PlaySoundTest, CallsThatCannotPlayReturnFalseAndPlayNothing) {
  std::vector<int16_t> samples;
  std::string good = MakeFile("good.wav", 200, 31, &samples);
  std::string text = daemon_.dir() + "/not_a_sound.wav";
  FILE* f = std::fopen(text.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("RIFF? no, just text\n", f);
  std::fclose(f);
  const std::string missing = daemon_.dir() + "/missing.wav";
  struct Case {
    const char* what;
    const char* name;
    DWORD flags;
  } cases[] = {
      {"missing file, sync", missing.c_str(), SND_FILENAME | SND_SYNC},
      {"missing file, async", missing.c_str(), SND_FILENAME | SND_ASYNC},
      {"not a sound file", text.c_str(), SND_FILENAME | SND_SYNC},
      {"no name", nullptr, SND_FILENAME | SND_SYNC},
      {"name without SND_FILENAME", good.c_str(), SND_SYNC},
  };
  for (const Case& c : cases) EXPECT_FALSE(PlaySoundA(c.name, nullptr, c.flags)) << c.what;
  recorder_.RecordOn(500);  // long past where a sound started by the calls would begin
  std::vector<int16_t> rec = recorder_.Stop();
  for (int16_t s : rec) ASSERT_EQ(s, 0) << "something was played";
}

TEST(PlaySoundNoServer, WithoutASoundServerNothingPlaysAndCallsReturnAtOnce) {
  char tmpl[] = "/tmp/vondrel-nopulse-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  setenv("PULSE_SERVER", ("unix:" + dir + "/no-such-socket").c_str(), 1);
  std::string path = dir + "/a.wav";
  ASSERT_TRUE(WriteWav(path, NoiseSamples(kRate, 5)));
  auto t0 = Clock::now();
  EXPECT_FALSE(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_SYNC));
  EXPECT_TRUE(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_FALSE(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_SYNC));
  EXPECT_LT(MsSince(t0), 1000) << "a call waited for a sound that could not play";
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
