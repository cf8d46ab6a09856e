#include "scanner/scan_push.h"

#include <pthread.h>

#include <cstring>

#include "appsrc/BusinessSession.h"
#include "net/EventLoop.h"
#include "scanner/VondrelDlg.h"
#include "serverlog/ServerLog.h"
#include "websocketsrc/MyWebSocketServer.h"
#include "websocketsrc/OriginCheck.h"
#include "websocketsrc/WebSocketFrame.h"

void* _ServerPorc(void* _pParam) {
  ServerLog::logLine(ServerLog::kCritical, __FILE__, __LINE__, "_ServerPorc begin, s16Port %hd",
                     static_cast<short>(MyWebSocketServer::kPort));
  // Browser pages of other origins may connect only when the settings name them.
  const CVondrelDlg* pDlg = static_cast<const CVondrelDlg*>(_pParam);
  if (pDlg != nullptr) setAllowedOrigins(pDlg->m_szWebsocketOrigins);
  net::EventLoop loop;
  g_pServerLoop = &loop;
  MyWebSocketServer::getInstance()->init();
  loop.runLoop();
  return nullptr;
}

void _MyWebsocketPush(const CVondrelDlg* _pDlg, const char* const* _apszText, uint32_t _u32First,
                      uint32_t _u32End) {
  if (!_pDlg->m_bOutputWebsocket) return;
  pthread_mutex_lock(&g_mtxClientSlot);
  for (uint32_t u32Entry = _u32First; u32Entry < _u32End; ++u32Entry) {
    const char* szText = _apszText[u32Entry];
    const uint32_t u32Length = static_cast<uint32_t>(strlen(szText));
    for (uint32_t i = 0; i < kMaxClients; ++i) {
      if (g_astClientSlot[i].used == 1) g_astClientSlot[i].session->send(szText, u32Length, kOpText);
    }
  }
  pthread_mutex_unlock(&g_mtxClientSlot);
}
