#include "websocketsrc/InputLedger.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "net/EventLoop.h"
#include "net/TcpConnection.h"
#include "serverlog/ServerLog.h"

namespace inputledger {

namespace {

const char kSource[] = "websocketsrc/InputLedger";

struct Entry {
  size_t held = 0;
  bool closed = false;
  std::weak_ptr<net::TcpConnection> conn;
  std::string clientInfo;
};

struct Victim {
  std::weak_ptr<net::TcpConnection> conn;
  std::string clientInfo;
  size_t held;
};

struct Ledger {
  std::mutex mutex;
  std::unordered_map<const void*, Entry> entries;  // guarded by mutex
  size_t total = 0;                                // guarded by mutex
};

Ledger& ledger() {
  static Ledger* l = new Ledger;  // used by loop threads until the process ends
  return *l;
}

// Takes sessions out, the largest first, until the sum is below the bound. Ledger locked.
void chooseVictims(Ledger& l, std::vector<Victim>& victims) {
  while (l.total >= kMaxTotalInputBytes) {
    Entry* largest = nullptr;
    for (auto& [key, entry] : l.entries) {
      if (!entry.closed && (largest == nullptr || entry.held > largest->held)) largest = &entry;
    }
    if (largest == nullptr) return;
    largest->closed = true;
    l.total -= largest->held;
    victims.push_back({largest->conn, largest->clientInfo, largest->held});
  }
}

}  // namespace

bool note(const void* session, size_t held, const net::TcpConnectionPtr& conn, const std::string& clientInfo) {
  Ledger& l = ledger();
  std::vector<Victim> victims;
  bool selfClosed;
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    auto [it, added] = l.entries.try_emplace(session);
    Entry& entry = it->second;
    if (added) {
      entry.conn = conn;
      entry.clientInfo = clientInfo;
    }
    if (entry.closed) return false;
    l.total = l.total - entry.held + held;
    entry.held = held;
    chooseVictims(l, victims);
    selfClosed = entry.closed;
  }
  for (const Victim& v : victims) {
    SERVER_LOG(ServerLog::kWarn, kSource,
               "unread input of all clients reached %zu bytes, closing client %s holding %zu bytes",
               kMaxTotalInputBytes, v.clientInfo.c_str(), v.held);
    if (net::TcpConnectionPtr c = v.conn.lock()) c->getLoop()->runOrPost([c] { c->closeNow(); });
  }
  return !selfClosed;
}

void forget(const void* session) {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> lock(l.mutex);
  auto it = l.entries.find(session);
  if (it == l.entries.end()) return;
  if (!it->second.closed) l.total -= it->second.held;
  l.entries.erase(it);
}

size_t total() {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> lock(l.mutex);
  return l.total;
}

}  // namespace inputledger
