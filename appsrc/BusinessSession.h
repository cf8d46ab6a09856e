// The application's WebSocket session and the client table that the scan pipeline pushes
// through. A session takes the lowest free entry of the table when its handshake succeeds
// (onConnect) and gives it back when its connection closes (onDisconnect), before the server
// destroys it; a client that finds all five entries taken receives a CLOSE frame with status
// 1013 (try again later) and the reason "full", and is closed 2 s later unless it has gone by
// then. Client messages are logged (escaped and cut, PeerText.h) and otherwise ignored.
//
// Thread safety: the hooks run on the connection's I/O loop thread. Every read or write of an
// entry happens with g_mtxClientSlot held; while a pusher holds it, no session named by a used
// entry can be destroyed. Lock order: the server's session list, g_mtxClientSlot, a loop's
// functor mutex, the server log's queue.
#ifndef APPSRC_BUSINESSSESSION_H
#define APPSRC_BUSINESSSESSION_H

#include <pthread.h>

#include <cstdint>
#include <string>

#include "websocketsrc/MyWebSocketSession.h"

class BusinessSession;

// One entry of the client table.
struct ClientSlot {
  uint8_t used;            // 1 while a session holds the entry, 0 when free
  BusinessSession* session;  // the holder, not owned; null when free
  char* clientInfo;        // heap copy of the holder's "a.b.c.d:port", owned; null when free
};

constexpr uint32_t kMaxClients = 5;

// The table, all zero at start.
extern ClientSlot g_astClientSlot[kMaxClients];
// The table's mutex. Statically initialised, so it is ready before any thread takes it; the main
// dialog's start-up initialises it again with default attributes before any worker thread runs.
extern pthread_mutex_t g_mtxClientSlot;

class BusinessSession : public MyWebSocketSession {
 public:
  explicit BusinessSession(const net::TcpConnectionPtr& conn) : MyWebSocketSession(conn) {}

  // Takes the lowest free entry, or sends the CLOSE 1013 "full" (after unlocking) when none is
  // free and closes the connection kClosingGraceMs later if the client has not.
  void onConnect() override;
  // Releases this session's entry, if it holds one.
  void onDisconnect() override;
  // Logs the message at level CRITICAL, escaped and cut as peerTextForLog does, unless more than
  // kPeerLinesPerSecond client messages a second arrive (the next line logged says how many were
  // left out); returns true.
  bool onMessage(const std::string& strClientMsg) override;
};

#endif
