// A session's traffic once the TCP connection is up: the input guard, the hand-over of the
// request to the handshake, frame decoding and message reassembly, and the framing of sent
// messages.
#include "websocketsrc/MyWebSocketSession.h"

#include <cstring>

#include "net/Buffer.h"
#include "net/TcpConnection.h"
#include "serverlog/ServerLog.h"
#include "websocketsrc/Deflate.h"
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

MyWebSocketSession::~MyWebSocketSession() = default;

bool MyWebSocketSession::onMessage(const std::string&) { return false; }

void MyWebSocketSession::onPing() { send(std::string(), kOpPong); }

void MyWebSocketSession::onRead(const net::TcpConnectionPtr& conn, net::Buffer* buffer, Timestamp) {
  for (;;) {
    const size_t n = buffer->readableBytes();
    if (n >= kMaxInputBytes) {
      if (net::TcpConnectionPtr c = connection_.lock()) c->closeNow();
      return;
    }
    if (!upgraded_) {
      // Search only the bytes not searched before (less the length of a split end mark).
      size_t from = requestScanned_ > kRequestEndLength ? requestScanned_ - kRequestEndLength : 0;
      const char* begin = buffer->peek();
      const void* end = memmem(begin + from, n - from, kRequestEnd, kRequestEndLength);
      if (end == nullptr) {
        requestScanned_ = n;
        return;
      }
      size_t length = static_cast<const char*>(end) - begin + kRequestEndLength;
      std::string request(begin, length);
      buffer->consume(length);
      requestScanned_ = 0;
      if (!handleHandshake(request, conn)) {
        conn->closeNow();
        return;
      }
      SERVER_LOG(ServerLog::kInfo, kSource, "websocket message: %s", request.c_str());
      continue;
    }
    // Every complete frame is decoded now: a PING or CLOSE that arrived behind another frame
    // must not wait for the client's next bytes.
    if (n < kMinFrameBytes) return;
    if (!decodeFrame(buffer, conn)) {
      conn->closeNow();
      return;
    }
    if (buffer->readableBytes() == n) return;  // the frame is not complete yet
  }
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
    messageBuffer_.clear();
    return false;
  }
  messageBuffer_ += payload;
  if (!header.fin) return true;
  if (!processMessage(messageBuffer_, header.opcode, connection_.lock())) return false;
  messageBuffer_.clear();
  return true;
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
      SERVER_LOG(ServerLog::kInfo, kSource, "receid data: %s, client: %s", data->c_str(), clientInfo_.c_str());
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
