// A main dialog object with the two soft-keyboard lists and their mutex, as start-up makes them,
// and a log file per test program whose new lines a test can read.
#ifndef TESTS_SCANNER_SOFTKB_FIXTURE_H
#define TESTS_SCANNER_SOFTKB_FIXTURE_H

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scanner/VondrelDlg.h"
#include "scanner/scan_softkb.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_slist.h"

namespace testing_softkb {

struct DlgWithLists {
  CVondrelDlg dlg;
  alignas(16) uint8_t au8In[kSoftKBBlockSize];
  alignas(16) uint8_t au8Out[kSoftKBBlockSize];

  DlgWithLists() {
    pthread_mutex_init(&dlg.m_mtxSoftKBInputSlist, nullptr);
    dlg.m_hndSoftKBInputSlist = TQV_SLIST_Init(kSoftKBItemSize, kSoftKBItemMaxCount, au8In, sizeof(au8In));
    dlg.m_hndSoftKBOutputSlist = TQV_SLIST_Init(kSoftKBItemSize, kSoftKBItemMaxCount, au8Out, sizeof(au8Out));
  }
  ~DlgWithLists() { pthread_mutex_destroy(&dlg.m_mtxSoftKBInputSlist); }

  // Texts of the items waiting in the input queue, head first.
  std::vector<std::string> Queued() {
    std::vector<std::string> out;
    auto* list = static_cast<TQV_SLIST*>(dlg.m_hndSoftKBInputSlist);
    for (TQV_SLIST_ITEM* it = list->pstHead; it != nullptr; it = it->pstNext)
      out.emplace_back(reinterpret_cast<const char*>(it->pu8Data),
                       strnlen(reinterpret_cast<const char*>(it->pu8Data), kSoftKBItemTextMax));
    return out;
  }
  // The last byte of each waiting item, head first: kSoftKBItemContinued or 0.
  std::vector<int> LastBytes() {
    std::vector<int> out;
    auto* list = static_cast<TQV_SLIST*>(dlg.m_hndSoftKBInputSlist);
    for (TQV_SLIST_ITEM* it = list->pstHead; it != nullptr; it = it->pstNext)
      out.push_back(it->pu8Data[kSoftKBItemTextMax]);
    return out;
  }
  int QueuedCount() { return static_cast<TQV_SLIST*>(dlg.m_hndSoftKBInputSlist)->s32ItemCount; }
};

inline std::unique_ptr<DlgWithLists> MakeDlg() { return std::make_unique<DlgWithLists>(); }

// The program's log goes to one file per test program; LogSince returns the lines written after
// the mark that LogMark gave.
inline const char* LogPath() {
  static std::string path = [] {
    std::string p = "/tmp/vondrel-softkb-log-" + std::to_string(getpid()) + ".txt";
    snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s", p.c_str());
    TQV_INFO("log of the test program");
    return p;
  }();
  return path.c_str();
}
inline size_t LogMark() {
  std::ifstream in(LogPath(), std::ios::binary | std::ios::ate);
  return static_cast<size_t>(in.tellg());
}
inline std::vector<std::string> LogSince(size_t mark) {
  std::ifstream in(LogPath(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(mark));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}
inline int CountLines(const std::vector<std::string>& lines, const std::string& what) {
  int n = 0;
  for (const auto& l : lines) n += l.find(what) != std::string::npos;
  return n;
}

}  // namespace testing_softkb

#endif
