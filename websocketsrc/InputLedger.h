// The unread input of all sessions together: bytes received and not yet consumed (a request or
// frame not complete yet, and the fragments of a message). Each session tells the ledger what
// it holds; when the sum reaches kMaxTotalInputBytes, the session holding the most is closed
// (with one WARN line naming its peer) and leaves the sum, then the next if the sum is still
// too high. So no number of large clients can make the process run out of memory, and a small
// client is never the one closed while a larger one holds more.
//
// Thread safety: any thread. The ledger's mutex is a leaf: nothing is logged or posted under it.
#ifndef WEBSOCKETSRC_INPUTLEDGER_H
#define WEBSOCKETSRC_INPUTLEDGER_H

#include <cstddef>
#include <memory>
#include <string>

#include "net/Callbacks.h"

constexpr size_t kMaxTotalInputBytes = 128u * 1024 * 1024;  // 128 MiB

namespace inputledger {

// Records that the session (any unique key) holds held bytes for its connection conn, whose peer
// is clientInfo. Returns false when this session's connection has been closed for the sum (now
// or before): its bytes no longer count, and the caller should stop reading them.
bool note(const void* session, size_t held, const net::TcpConnectionPtr& conn, const std::string& clientInfo);

// Drops the session from the ledger (when it is destroyed).
void forget(const void* session);

// The sum of what the sessions that still count hold.
size_t total();

}  // namespace inputledger

#endif
