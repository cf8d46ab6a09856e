// A session's traffic once the TCP connection is up: the input guard, the hand-over of the
// request to the handshake, frame decoding and message reassembly, and the framing of sent
// messages.
#include "websocketsrc/MyWebSocketSession.h"

#include <malloc.h>
#include <strings.h>

#include <cstring>

#include "net/Buffer.h"
#include "net/EventLoop.h"
#include "net/TcpConnection.h"
#include "serverlog/ServerLog.h"
#include "websocketsrc/Deflate.h"
#include "websocketsrc/InputLedger.h"
#include "websocketsrc/PeerText.h"
#include "websocketsrc/WebSocketFrame.h"

namespace {

const char kSource[] = "websocketsrc/MyWebSocketSession";
const char kRequestEnd[] = "\r\n\r\n";
constexpr size_t kRequestEndLength = 4;
// The smallest frame a client may send: a masked frame with no payload.
constexpr size_t kMinFrameBytes = 6;

}  // namespace

MyWebSocketSession::MyWebSocketSession(const net::TcpConnectionPtr& conn)
    : clientInfo_(conn->peerAddress().toIpPort()), connection_(conn) {}

MyWebSocketSession::~MyWebSocketSession() {
  inputledger::forget(this);
}

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

void MyWebSocketSession::warnOverLimit(const char* what) {
  if (overLimitLogged_) return;
  overLimitLogged_ = true;
  SERVER_LOG(ServerLog::kWarn, kSource, "%s, closing client %s", what, clientInfo_.c_str());
}

void MyWebSocketSession::startRequestClock(const net::TcpConnectionPtr& conn) {
  armDeadline(conn, kRequestTimeoutMs, Deadline::kRequest);
}

void MyWebSocketSession::closeAfterGrace() {
  if (net::TcpConnectionPtr conn = connection_.lock()) armDeadline(conn, kClosingGraceMs, Deadline::kClosing);
}

// The timer holds the connection weakly and this session by a plain pointer: while the
// connection is still connected, the server has not destroyed its session (it does so when the
// connection goes down), so the pointer is good whenever it is used.
void MyWebSocketSession::armDeadline(const net::TcpConnectionPtr& conn, int64_t delayMs, Deadline kind) {
  std::weak_ptr<net::TcpConnection> weak = conn;
  conn->getLoop()->runAfter(delayMs, [this, weak, kind] {
    net::TcpConnectionPtr c = weak.lock();
    if (!c || !c->connected()) return;
    if (kind == Deadline::kRequest) {
      if (upgraded_) return;
      warnOverLimit("opening request not complete within 10 s");
    } else {
      warnOverLimit("client still open 2 s after it was told to go");
    }
    c->closeNow();
  });
}

bool MyWebSocketSession::onMessage(const std::string&) { return false; }

void MyWebSocketSession::onPing() { send(std::string(), kOpPong); }

void MyWebSocketSession::onRead(const net::TcpConnectionPtr& conn, net::Buffer* buffer, Timestamp) {
  if (!inputledger::note(this, buffer->readableBytes() + messageBuffer_.size(), conn, clientInfo_)) return;
  for (;;) {
    const size_t n = buffer->readableBytes();
    if (n >= kMaxInputBytes) {
      warnOverLimit("unread input reached 50 MiB");
      if (net::TcpConnectionPtr c = connection_.lock()) c->closeNow();
      return;
    }
    if (!upgraded_) {
      if (!readRequest(conn, buffer)) return;
      continue;
    }
    // Every complete frame is decoded now: a PING or CLOSE that arrived behind another frame
    // must not wait for the client's next bytes.
    if (n < kMinFrameBytes) break;
    if (!decodeFrame(buffer, conn)) {
      conn->closeNow();
      return;
    }
    if (buffer->readableBytes() == n) break;  // the frame is not complete yet
  }
  inputledger::note(this, buffer->readableBytes() + messageBuffer_.size(), conn, clientInfo_);
}

// Takes the opening request out of the buffer and hands it to the handshake. True when the
// session is now upgraded; false when more bytes are needed or the connection is closing.
bool MyWebSocketSession::readRequest(const net::TcpConnectionPtr& conn, net::Buffer* buffer) {
  const size_t n = buffer->readableBytes();
  // Search only the bytes not searched before (less the length of a split end mark), and no
  // further than the longest request may reach.
  const size_t limit = n < kMaxRequestBytes ? n : kMaxRequestBytes;
  const size_t from = requestScanned_ > kRequestEndLength ? requestScanned_ - kRequestEndLength : 0;
  const char* begin = buffer->peek();
  const void* end = from < limit ? memmem(begin + from, limit - from, kRequestEnd, kRequestEndLength) : nullptr;
  if (end == nullptr) {
    requestScanned_ = limit;
    if (n > kMaxRequestBytes) {
      warnOverLimit("opening request longer than 16384 bytes");
      conn->closeNow();
    }
    return false;
  }
  const size_t length = static_cast<const char*>(end) - begin + kRequestEndLength;
  std::string request(begin, length);
  buffer->consume(length);
  requestScanned_ = 0;
  if (!handleHandshake(request, conn)) {
    conn->closeNow();
    return false;
  }
  SERVER_LOG(ServerLog::kInfo, kSource, "websocket message: %s", peerTextForLog(request).c_str());
  return true;
}

bool MyWebSocketSession::decodeFrame(net::Buffer* buffer, const net::TcpConnectionPtr&) {
  FrameHeader header;
  FrameStatus status = parseFrameHeader(buffer->peek(), buffer->readableBytes(), &header);
  if (status == FrameStatus::kIncomplete) return true;
  if (status == FrameStatus::kIllegalLength) {
    if (header.length7 == 126)
      SERVER_LOG(ServerLog::kError, kSource, "illegal extendedPayloadLength, extendedPayloadLength: %d, client: %s",
                 static_cast<int>(header.payloadLength), clientInfo_.c_str());
    else
      SERVER_LOG(ServerLog::kError, kSource, "illegal extendedPayloadLength, extendedPayloadLength: %lld, client: %s",
                 static_cast<long long>(header.payloadLength), clientInfo_.c_str());
    return false;
  }
  buffer->consume(header.headerLength);
  std::string payload(buffer->peek(), static_cast<size_t>(header.payloadLength));
  buffer->consume(static_cast<size_t>(header.payloadLength));
  if (header.masked) unmaskPayload(payload, header.key);
  // A client that never sends FIN must not make the message grow without end.
  if (messageBuffer_.size() + payload.size() >= kMaxInputBytes) {
    SERVER_LOG(ServerLog::kError, kSource, "message too long, messageLength: %zu, client: %s",
               messageBuffer_.size() + payload.size(), clientInfo_.c_str());
    clearMessage();
    return false;
  }
  if (!header.fin) {
    messageBuffer_.append(payload);
    return true;
  }
  if (!messageBuffer_.empty()) {
    messageBuffer_.append(payload);
    payload.assign(messageBuffer_.data(), messageBuffer_.size());
  }
  bool ok = processMessage(payload, header.opcode, connection_.lock());
  clearMessage();
  // A large message leaves its copies free in the allocator: give them back to the system.
  if (payload.size() > net::TcpConnection::kReleaseThreshold) {
    std::string().swap(payload);
    malloc_trim(0);
  }
  return ok;
}

void MyWebSocketSession::clearMessage() {
  if (messageBuffer_.capacity() > net::TcpConnection::kReleaseThreshold)
    decltype(messageBuffer_)().swap(messageBuffer_);
  else
    messageBuffer_.clear();
}

bool MyWebSocketSession::processMessage(const std::string& message, uint8_t opcode, const net::TcpConnectionPtr&) {
  switch (opcode) {
    case kOpClose:
      SERVER_LOG(ServerLog::kError, kSource, "received CLOSE opcode, close session, client: %s", clientInfo_.c_str());
      return false;
    case kOpPing:
      onPing();
      return true;
    case kOpPong:
      onPong();
      return true;
    case kOpText:
    case kOpBinary: {
      std::string inflated;
      const std::string* data = &message;
      if (compress_) {
        if (!uncompressMessage(message, inflated, kMaxInputBytes)) {
          SERVER_LOG(ServerLog::kError, kSource, "uncompress failed, dataLength: %d, client: %s",
                     static_cast<int>(message.size()), clientInfo_.c_str());
          return false;
        }
        data = &inflated;
      }
      SERVER_LOG(ServerLog::kInfo, kSource, "receid data: %s, client: %s", peerTextForLog(*data).c_str(),
                 clientInfo_.c_str());
      onMessage(*data);
      return true;
    }
    default:
      return true;
  }
}

void MyWebSocketSession::send(const std::string& message, uint8_t opcode) {
  const bool dataFrame = opcode == kOpText || opcode == kOpBinary;
  std::string compressed;
  const std::string* payload = &message;
  if (compress_ && dataFrame && !message.empty()) {
    if (!compressMessage(message, compressed)) {
      SERVER_LOG(ServerLog::kError, kSource, "compress buf error, data: %s", message.c_str());
      return;
    }
    payload = &compressed;
  }
  SERVER_LOG(ServerLog::kInfo, kSource, "destbuf.length(): %d", static_cast<int>(payload->size()));
  std::string frame = encodeFrame(opcode, compress_ && dataFrame, *payload);
  sendFrame(frame.data(), frame.size());
}

void MyWebSocketSession::send(const char* data, uint32_t len, uint8_t opcode) { send(std::string(data, len), opcode); }

void MyWebSocketSession::sendFrame(const char* data, size_t len) {
  if (net::TcpConnectionPtr conn = connection_.lock()) conn->send(data, len);
}
