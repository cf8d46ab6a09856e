#include "websocketsrc/HeaderText.h"

#include <cstring>

void splitString(const std::string& text, std::vector<std::string>& out, const char* delimiter) {
  if (text.empty() || delimiter == nullptr || *delimiter == '\0') return;
  const size_t delimiterLength = strlen(delimiter);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(delimiter, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + delimiterLength;
  }
}

void cutHeaderLine(const std::string& line, std::vector<std::string>& out) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  if (colon > 0) out.push_back(line.substr(0, colon));
  if (colon + 1 < line.size()) out.push_back(line.substr(colon + 1));
}

void trimSpaces(std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
}
