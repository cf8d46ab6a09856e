#include "websocketsrc/OriginCheck.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "websocketsrc/HeaderText.h"

namespace {

std::mutex& listMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::string& list() {
  static std::string* l = new std::string;
  return *l;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// "127.a.b.c" with every part a decimal number of at most 255.
bool isLoopbackV4(const std::string& host) {
  std::vector<std::string> parts;
  splitString(host, parts, ".");
  if (parts.size() != 4 || parts[0] != "127" || host.find("..") != std::string::npos || host.back() == '.')
    return false;
  for (const std::string& p : parts) {
    if (p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos || atoi(p.c_str()) > 255) return false;
  }
  return true;
}

// An http or https origin whose host is this machine: scheme "://" host [":" port], nothing else.
bool isLoopbackOrigin(const std::string& origin) {
  size_t hostStart;
  if (startsWithNoCase(origin, "http://"))
    hostStart = 7;
  else if (startsWithNoCase(origin, "https://"))
    hostStart = 8;
  else
    return false;
  std::string rest = origin.substr(hostStart);
  std::string host = rest;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    host = rest.substr(0, close + 1);
    rest = rest.substr(close + 1);
  } else {
    size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon);
  }
  if (!rest.empty()) {
    if (rest[0] != ':' || rest.size() == 1 || rest.find_first_not_of("0123456789", 1) != std::string::npos)
      return false;
  }
  return equalsNoCase(host, "localhost") || host == "[::1]" || isLoopbackV4(host);
}

}  // namespace

bool originAllowed(bool hasOrigin, const std::string& origin, const std::string& allowedList) {
  if (!hasOrigin) return true;
  if (isLoopbackOrigin(origin)) return true;
  std::vector<std::string> items;
  splitString(allowedList, items, ",");
  for (std::string& item : items) {
    trimSpaces(item);
    if (item == "*") return true;
    if (!item.empty() && equalsNoCase(item, origin)) return true;
  }
  return false;
}

void setAllowedOrigins(const std::string& allowedList) {
  std::lock_guard<std::mutex> lock(listMutex());
  list() = allowedList;
}

std::string allowedOrigins() {
  std::lock_guard<std::mutex> lock(listMutex());
  return list();
}
