// The server side of the RFC 6455 opening handshake. Header names and the values "websocket"
// and "Upgrade" are compared byte for byte, only spaces are trimmed, and the Date field is local
// time as 14 digits. A refused request gets no answer; the caller closes the connection.
#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/TcpConnection.h"
#include "serverlog/ServerLog.h"
#include "websocketsrc/HeaderText.h"
#include "websocketsrc/MyWebSocketSession.h"
#include "websocketsrc/OriginCheck.h"
#include "websocketsrc/Sha1.h"

namespace {

const char kSource[] = "websocketsrc/MyWebSocketSession";

// The request line "GET <target> HTTP/1.1"; fills path and query.
bool parseRequestLine(const std::string& line, std::string& path, std::string& query) {
  std::vector<std::string> parts;
  splitString(line, parts, " ");
  if (parts.size() != 3 || parts[0] != "GET") return false;
  std::vector<std::string> target;
  splitString(parts[1], target, "?");
  if (target.empty()) return false;
  path = target[0];
  if (target.size() >= 2) query = target[1];
  return parts[2] == "HTTP/1.1";
}

std::string localTimeDigits() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[64] = {};
  strftime(text, sizeof(text), "%Y%m%d%H%M%S", &local);
  return text;
}

}  // namespace

bool MyWebSocketSession::handleHandshake(const std::string& request, const net::TcpConnectionPtr& conn) {
  std::vector<std::string> lines;
  splitString(request, lines, "\r\n");
  if (lines.size() < 3) return false;
  if (!parseRequestLine(lines[0], path_, query_)) return false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> pieces;
    cutHeaderLine(lines[i], pieces);
    if (pieces.size() < 2) return false;
    trimSpaces(pieces[1]);
    headers_[pieces[0]] = pieces[1];
  }
  if (!checkFields()) return false;

  char accept[32] = {};
  computeAcceptKey(headers_["Sec-WebSocket-Key"].c_str(), accept);
  std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-Websocket-Accept: ";
  answer += accept;
  answer += "\r\nServer: ORVANEWebsocketServer 1.0.0\r\n";
  answer += "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n";
  if (compress_) answer += "Sec-WebSocket-Extensions: permessage-deflate; client_no_context_takeover\r\n";
  answer += "Date: ";
  answer += localTimeDigits();
  answer += "\r\n\r\n";
  conn->send(answer);

  upgraded_ = true;
  onConnect();
  return true;
}

// The fields the upgrade needs, in the order they are checked.
bool MyWebSocketSession::checkFields() {
  auto field = headers_.find("Connection");
  if (field == headers_.end() || field->second.find("Upgrade") == std::string::npos) return false;
  field = headers_.find("Upgrade");
  if (field == headers_.end() || field->second != "websocket") return false;
  field = headers_.find("Host");
  if (field == headers_.end() || field->second.empty()) return false;
  field = headers_.find("User-Agent");
  if (field != headers_.end()) userAgent_ = field->second;
  field = headers_.find("Sec-WebSocket-Extensions");
  if (field != headers_.end()) {
    std::vector<std::string> extensions;
    splitString(field->second, extensions, ";");
    for (const std::string& e : extensions) {
      if (e == "permessage-deflate") compress_ = true;
    }
  }
  // The accept value is computed from exactly 24 key characters: a shorter key is refused.
  field = headers_.find("Sec-WebSocket-Key");
  if (field == headers_.end() || field->second.size() < kClientKeyLength) return false;
  // A page of another site must not read the codes: its origin must be allowed.
  field = headers_.find("Origin");
  bool hasOrigin = field != headers_.end();
  if (!originAllowed(hasOrigin, hasOrigin ? field->second : std::string(), allowedOrigins())) {
    SERVER_LOG(ServerLog::kWarn, kSource, "origin not allowed: %s, client: %s", field->second.c_str(),
               clientInfo_.c_str());
    return false;
  }
  return true;
}
