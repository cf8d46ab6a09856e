#include "scanner/scan_push.h"

#include <pthread.h>

#include <cstring>

#include "appsrc/BusinessSession.h"
#include "net/EventLoop.h"
#include "scanner/VondrelDlg.h"
#include "serverlog/ServerLog.h"
#include "websocketsrc/MyWebSocketServer.h"
#include "tqv/tqv_utf8.h"
#include "websocketsrc/OriginCheck.h"
#include "websocketsrc/PeerText.h"
#include "websocketsrc/WebSocketFrame.h"

namespace {

// How a batch entry goes out. The FNC1 byte that leads a GS1-128 entry names the symbology and
// is not data: it is left out when the rest is text, and the GS separators stay. What is UTF-8
// then goes as one TEXT frame; an entry that is still not UTF-8 (a code carrying other bytes)
// goes unchanged as one BINARY frame, since a TEXT frame that is not UTF-8 makes every
// conforming client drop the connection.
uint8_t _MyPushForm(const char*& _rpText, uint32_t& _ru32Length) {
  const uint32_t u32Drop = TQV_UTF8_Fnc1LeadToDrop(reinterpret_cast<const uint8_t*>(_rpText), _ru32Length);
  _rpText += u32Drop;
  _ru32Length -= u32Drop;
  return isUtf8(_rpText, _ru32Length) ? kOpText : kOpBinary;
}

}  // namespace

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
    const char* pText = _apszText[u32Entry];
    uint32_t u32Length = static_cast<uint32_t>(strlen(pText));
    const uint8_t u8Opcode = _MyPushForm(pText, u32Length);
    for (uint32_t i = 0; i < kMaxClients; ++i) {
      if (g_astClientSlot[i].used == 1) g_astClientSlot[i].session->send(pText, u32Length, u8Opcode);
    }
  }
  pthread_mutex_unlock(&g_mtxClientSlot);
}
