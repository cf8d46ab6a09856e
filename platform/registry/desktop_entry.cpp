#include "platform/registry/desktop_entry.h"

#include <cstring>

namespace registry {

std::string EscapeString(const std::string& _strText) {
  std::string strOut;
  strOut.reserve(_strText.size() + 8);
  for (size_t i = 0; i < _strText.size(); ++i) {
    char c = _strText[i];
    switch (c) {
      case '\\': strOut += "\\\\"; break;
      case '\n': strOut += "\\n"; break;
      case '\t': strOut += "\\t"; break;
      case '\r': strOut += "\\r"; break;
      case ' ':
        strOut += i == 0 ? "\\s" : " ";
        break;
      default: strOut += c; break;
    }
  }
  return strOut;
}

bool UnescapeString(const std::string& _strValue, std::string* _pstrText) {
  std::string strOut;
  for (size_t i = 0; i < _strValue.size(); ++i) {
    if (_strValue[i] != '\\') {
      strOut += _strValue[i];
      continue;
    }
    if (++i == _strValue.size()) return false;
    switch (_strValue[i]) {
      case '\\': strOut += '\\'; break;
      case 'n': strOut += '\n'; break;
      case 't': strOut += '\t'; break;
      case 'r': strOut += '\r'; break;
      case 's': strOut += ' '; break;
      default: return false;
    }
  }
  *_pstrText = strOut;
  return true;
}

std::string QuoteExecArgument(const std::string& _strArgument) {
  std::string strOut = "\"";
  for (char c : _strArgument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') strOut += '\\';
    if (c == '%') strOut += '%';
    strOut += c;
  }
  return strOut + "\"";
}

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool FirstExecArgument(const std::string& _strExec, std::string* _pstrArgument, bool* _pbOnly) {
  size_t i = 0;
  while (i < _strExec.size() && IsBlank(_strExec[i])) ++i;
  if (i == _strExec.size()) return false;
  std::string strArg;
  if (_strExec[i] == '"') {
    for (++i;; ++i) {
      if (i == _strExec.size()) return false;
      char c = _strExec[i];
      if (c == '"') break;
      if (c == '\\') {
        if (++i == _strExec.size() || std::strchr("\"`$\\", _strExec[i]) == nullptr) return false;
        c = _strExec[i];
      } else if (c == '%') {
        if (++i == _strExec.size() || _strExec[i] != '%') return false;
      }
      strArg += c;
    }
    ++i;
    if (i < _strExec.size() && !IsBlank(_strExec[i])) return false;
  } else {
    for (; i < _strExec.size() && !IsBlank(_strExec[i]); ++i) {
      char c = _strExec[i];
      if (c == '%') {
        if (++i == _strExec.size() || _strExec[i] != '%') return false;
      }
      strArg += c;
    }
  }
  while (i < _strExec.size() && IsBlank(_strExec[i])) ++i;
  *_pstrArgument = strArg;
  *_pbOnly = i == _strExec.size();
  return true;
}

std::string RenderEntry(const std::string& _strName, const std::string& _strProgram) {
  std::string strEntry = "[Desktop Entry]\nType=Application\nName=" + EscapeString(_strName) + "\n";
  strEntry += "Exec=" + EscapeString(QuoteExecArgument(_strProgram)) + "\n";
  size_t u64Slash = _strProgram.rfind('/');
  if (u64Slash != std::string::npos) {
    std::string strFolder = u64Slash == 0 ? "/" : _strProgram.substr(0, u64Slash);
    strEntry += "Path=" + EscapeString(strFolder) + "\n";
  }
  return strEntry;
}

std::string ProgramOfEntry(const std::string& _strName, const std::string& _strFile) {
  static const char kExecKey[] = "\nExec=";
  size_t u64At = _strFile.find(kExecKey);
  if (u64At == std::string::npos) return std::string();
  u64At += std::strlen(kExecKey);
  size_t u64End = _strFile.find('\n', u64At);
  if (u64End == std::string::npos) return std::string();
  std::string strExec;
  std::string strProgram;
  bool bOnly = false;
  if (!UnescapeString(_strFile.substr(u64At, u64End - u64At), &strExec) ||
      !FirstExecArgument(strExec, &strProgram, &bOnly) || !bOnly) {
    return std::string();
  }
  return RenderEntry(_strName, strProgram) == _strFile ? strProgram : std::string();
}

}  // namespace registry
