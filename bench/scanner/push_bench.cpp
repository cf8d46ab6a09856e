// Push latency and rate: from an accepted code entering the push to its arrival at each of 5
// connected clients over loopback, without and with permessage-deflate.
//
// Latency: one code per millisecond (the server is idle between codes), after a warm-up;
// median and 99th percentile over every (code, client) arrival. Rate: codes pushed back to back
// for a fixed time; codes per second that all 5 clients received.
#include "bench/bench_conditions.h"
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scanner/VondrelDlg.h"
#include "scanner/scan_push.h"
#include "tests/websocketsrc/ws_test_support.h"
#include "websocketsrc/Deflate.h"

namespace {

using Clock = std::chrono::steady_clock;
using wstest::RawClient;

constexpr int kClients = 5;

CVondrelDlg& dialog() {
  static CVondrelDlg* dlg = new CVondrelDlg;
  return *dlg;
}

// Five clients, each on a reader thread that stamps the arrival of every code "<n>|...".
class Receivers {
 public:
  Receivers(uint16_t port, bool compressed, size_t maxCodes) : arrivals_(kClients) {
    for (int c = 0; c < kClients; ++c) {
      clients_.push_back(std::make_unique<RawClient>(port));
      clients_.back()->handshake(compressed ? "Sec-WebSocket-Extensions: permessage-deflate\r\n" : "");
      arrivals_[c].assign(maxCodes, Clock::time_point{});
    }
    wstest::waitUntil([] { return wstest::usedEntries() == "11111"; });
    for (int c = 0; c < kClients; ++c) {
      threads_.emplace_back([this, c] {
        while (!stop_) {
          RawClient::Frame f = clients_[c]->readFrame(200);
          if (!f.ok) continue;
          std::string text;
          if ((f.first & 0x40) != 0)
            uncompressMessage(f.payload, text);
          else
            text = f.payload;
          size_t n = std::stoul(text);
          if (n < arrivals_[c].size()) arrivals_[c][n] = Clock::now();
          received_.fetch_add(1);
        }
      });
    }
  }
  ~Receivers() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    for (auto& c : clients_) c->closeSocket();
    wstest::waitAllReleased();
  }
  size_t received() const { return received_.load(); }
  const std::vector<std::vector<Clock::time_point>>& arrivals() const { return arrivals_; }

 private:
  std::vector<std::unique_ptr<RawClient>> clients_;
  std::vector<std::thread> threads_;
  std::vector<std::vector<Clock::time_point>> arrivals_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> received_{0};
};

// A code as the decode pass would output it: 13 digits, led by its number.
std::string code(size_t n) {
  char text[48];
  snprintf(text, sizeof(text), "%zu|690123456789", n);
  return text;
}

void pushOne(const std::string& text) {
  const char* texts[] = {text.c_str()};
  _MyWebsocketPush(&dialog(), texts, 0, 1);
}

}  // namespace

// Figures are printed together at the end: the server's own CRITICAL lines (connects and
// disconnects) go to standard output as well.
std::vector<std::string>& figures() {
  static std::vector<std::string> f;
  return f;
}

template <typename... Args>
void figure(const char* format, Args... args) {
  char line[256];
  snprintf(line, sizeof(line), format, args...);
  figures().push_back(line);
}

int main() {
  PrintBenchConditions("push_bench");
  printf("conditions: %d raw-socket clients on loopback, 13-byte codes; latency: 1 code/ms, 1 s warm-up,"
         " 3000 codes; rate: back to back for 3 s\n", kClients);
  printf("no target is set for this figure; it is printed for comparison between builds\n");
  const uint16_t port = wstest::startServer([] { _ServerPorc(&dialog()); });

  for (bool compressed : {false, true}) {
    // Latency.
    constexpr size_t kWarm = 1000, kMeasured = 3000;
    std::vector<Clock::time_point> sent(kWarm + kMeasured);
    {
      Receivers r(port, compressed, sent.size());
      for (size_t n = 0; n < sent.size(); ++n) {
        sent[n] = Clock::now();
        pushOne(code(n));
        std::this_thread::sleep_until(sent[n] + std::chrono::milliseconds(1));
      }
      wstest::waitUntil([&] { return r.received() >= sent.size() * kClients; }, 10000);
      std::vector<double> us;
      for (const auto& client : r.arrivals())
        for (size_t n = kWarm; n < sent.size(); ++n)
          if (client[n] != Clock::time_point{})
            us.push_back(std::chrono::duration<double, std::micro>(client[n] - sent[n]).count());
      std::sort(us.begin(), us.end());
      double median = us.empty() ? 0 : us[us.size() / 2];
      double p99 = us.empty() ? 0 : us[std::min(us.size() - 1, us.size() * 99 / 100)];
      figure("%-8s latency: median %8.1f us, p99 %8.1f us (%zu arrivals of %zu)",
             compressed ? "deflate" : "plain", median, p99, us.size(), kMeasured * kClients);
    }
    // Rate.
    {
      constexpr size_t kMax = 5000000;
      Receivers r(port, compressed, kMax);
      auto start = Clock::now();
      size_t n = 0;
      while (Clock::now() - start < std::chrono::seconds(3) && n < kMax) pushOne(code(n++));
      wstest::waitUntil([&] { return r.received() >= n * kClients; }, 60000);
      double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      figure("%-8s rate: %10.0f codes/s pushed and received by all %d clients (%zu codes in %.2f s)",
             compressed ? "deflate" : "plain", r.received() / kClients / seconds, kClients, n, seconds);
    }
  }
  wstest::drainLog();
  for (const std::string& line : figures()) printf("%s\n", line.c_str());
  fflush(stdout);
  _exit(0);
}
