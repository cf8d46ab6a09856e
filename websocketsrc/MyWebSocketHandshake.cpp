// The server side of the RFC 6455 opening handshake. Header names are compared without regard
// to case, as HTTP has them; the values "websocket" and "Upgrade" byte for byte; only spaces are
// trimmed, and the Date field is local time as 14 digits. A header line whose name is not an
// HTTP token right before its colon is malformed and refuses the request, as does a request
// with more than one origin field ("Origin", or the older "Sec-WebSocket-Origin"). A refused
// request gets no answer; the caller closes the connection.
#include <time.h>

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "net/TcpConnection.h"
#include "serverlog/ServerLog.h"
#include "websocketsrc/HeaderText.h"
#include "websocketsrc/MyWebSocketSession.h"
#include "websocketsrc/OriginCheck.h"
#include "websocketsrc/PeerText.h"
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

// A field name is an HTTP token (RFC 9110, section 5.6.2) directly followed by the colon: a
// space before the colon or at the line's start, or any other character, makes the line
// malformed.
bool wellFormedName(const std::string& line) {
  static const char kTokenPunctuation[] = "!#$%&'*+-.^_`|~";
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == 0 || c >= 0x80 || (!isalnum(c) && strchr(kTokenPunctuation, c) == nullptr)) return false;
  }
  return true;
}

bool isOriginField(const std::string& name) {
  return strcasecmp(name.c_str(), "Origin") == 0 || strcasecmp(name.c_str(), "Sec-WebSocket-Origin") == 0;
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
  int originFields = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!wellFormedName(lines[i])) return false;
    std::vector<std::string> pieces;
    cutHeaderLine(lines[i], pieces);
    if (pieces.size() < 2) return false;
    trimSpaces(pieces[1]);
    if (isOriginField(pieces[0])) ++originFields;
    headers_[pieces[0]] = pieces[1];
  }
  if (originFields > 1) {
    SERVER_LOG(ServerLog::kWarn, kSource, "%d origin fields, client: %s", originFields, clientInfo_.c_str());
    return false;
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
  conn->setAdmitted();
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
  if (field == headers_.end()) field = headers_.find("Sec-WebSocket-Origin");
  bool hasOrigin = field != headers_.end();
  if (!originAllowed(hasOrigin, hasOrigin ? field->second : std::string(), allowedOrigins())) {
    SERVER_LOG(ServerLog::kWarn, kSource, "origin not allowed: %s, client: %s", peerTextForLog(field->second).c_str(),
               clientInfo_.c_str());
    return false;
  }
  return true;
}
