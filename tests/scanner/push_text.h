// What the push tests compare: bytes written in hex, and a batch entry as a client receives it.
#ifndef TESTS_SCANNER_PUSH_TEXT_H
#define TESTS_SCANNER_PUSH_TEXT_H

#include <cstdio>
#include <string>

namespace pushtest {

// Lower-case hex of the bytes, as python's bytes.hex and the browser test's page write them.
inline std::string hex(const std::string& bytes) {
  std::string out;
  char h[4];
  for (unsigned char c : bytes) {
    snprintf(h, sizeof h, "%02x", c);
    out += h;
  }
  return out;
}

// A GS1-128 entry (led by the FNC1 byte 0x81) reaches the clients without that byte.
inline std::string received(const std::string& entry) {
  return !entry.empty() && static_cast<unsigned char>(entry[0]) == 0x81 ? entry.substr(1) : entry;
}

}  // namespace pushtest

#endif
