/*
 * Ties a fixed table of client entries to the life of the sessions, with one mutex around each
 * search and change. Connecting claims an entry or leads to a refusal, and disconnecting finds the
 * entry again by comparing session pointers. Messages never touch the table; they go to the log,
 * subject to a rate limit.
 */
#include "appsrc/BusinessSession.h"

#include <cstring>

#include "serverlog/ServerLog.h"
#include "websocketsrc/PeerText.h"
#include "websocketsrc/WebSocketFrame.h"

ClientSlot g_astClientSlot[kMaxClients] = {};
pthread_mutex_t g_mtxClientSlot = PTHREAD_MUTEX_INITIALIZER;

namespace {

const char kSource[] = "appsrc/BusinessSession";
// The CLOSE payload for a client that finds the table full: status 1013 (try again later, RFC
// 6455 section 7.4 and the IANA registry), big-endian, then the reason "full".
const char kFullPayload[] = "\x03\xF5" "full";
// Less 1 for the terminating zero, so 6 bytes are sent: 2 of status and 4 of text. The payload is
// written as two literals because the f of "full" is a hex digit and would otherwise join the
// escape before it.
constexpr uint32_t kFullPayloadLength = sizeof(kFullPayload) - 1;

}  // namespace

void BusinessSession::onConnect() {
  SERVER_LOG(ServerLog::kCritical, kSource, "onConnect, getClientInfo %s", getClientInfo().c_str());
  bool taken = false;
  pthread_mutex_lock(&g_mtxClientSlot);
  for (uint32_t i = 0; i < kMaxClients; ++i) {
    ClientSlot& slot = g_astClientSlot[i];
    if (slot.used != 0) continue;
    slot.used = 1;
    slot.session = this;
    slot.clientInfo = strdup(getClientInfo().c_str());
    SERVER_LOG(ServerLog::kCritical, kSource, "index %u", i);
    taken = true;
    break;
  }
  pthread_mutex_unlock(&g_mtxClientSlot);
  if (taken) return;
  send(kFullPayload, kFullPayloadLength, kOpClose);
  closeAfterGrace();
}

void BusinessSession::onDisconnect() {
  SERVER_LOG(ServerLog::kCritical, kSource, "onDisconnect");
  pthread_mutex_lock(&g_mtxClientSlot);
  for (uint32_t i = 0; i < kMaxClients; ++i) {
    ClientSlot& slot = g_astClientSlot[i];
    // A session that was refused because the table was full matches no entry, so its disconnect
    // changes nothing here.
    if (slot.used != 1 || slot.session != this) continue;
    slot.used = 0;
    slot.session = nullptr;
    free(slot.clientInfo);
    slot.clientInfo = nullptr;
    SERVER_LOG(ServerLog::kCritical, kSource, "index %u", i);
    break;
  }
  pthread_mutex_unlock(&g_mtxClientSlot);
}

bool BusinessSession::onMessage(const std::string& strClientMsg) {
  uint64_t skipped = 0;
  if (!peerLineAllowed(&skipped)) return true;
  if (skipped != 0)
    SERVER_LOG(ServerLog::kCritical, kSource, "onMessage, %llu client messages not logged (more than %u a second)",
               static_cast<unsigned long long>(skipped), kPeerLinesPerSecond);
  SERVER_LOG(ServerLog::kCritical, kSource, "onMessage, strClientMsg %s", peerTextForLog(strClientMsg).c_str());
  return true;
}
