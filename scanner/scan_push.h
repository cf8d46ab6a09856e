// The WebSocket output of the scan pipeline: the server thread, which starts the WebSocket
// server on port 9988 and runs its base loop for the life of the process, and the push, the last
// step of the output pass, which sends each new batch entry as one text frame to every client
// that holds an entry of the client table (appsrc/BusinessSession.h).
#ifndef SCANNER_SCAN_PUSH_H
#define SCANNER_SCAN_PUSH_H

#include <cstdint>

class CVondrelDlg;
namespace net {
class EventLoop;
}

// The server's base loop, created and set by _ServerPorc on its own thread, never cleared.
// Defined beside MyWebSocketServer, which builds its TCP server on it.
extern net::EventLoop* g_pServerLoop;

// The server thread (a POSIX-threads start routine, started by timer 2 after the other workers).
//   _pParam  the dialog object (CVondrelDlg*); its WebsocketOrigins setting is handed to the
//            server's origin check before the server starts
// Logs its start at level CRITICAL, creates the base loop, starts the server (listening on
// 0.0.0.0 port 9988 with its I/O loop threads) and runs the loop. Does not return while the
// loop runs; returns null if it ever ends. A failed listen stops the process (FATAL).
void* _ServerPorc(void* _pParam);

// The push: step 5 of the output pass, on the decode thread, on every frame with codes (also
// when the frame added no entry). Does nothing when _pDlg->m_bOutputWebsocket is 0; otherwise
// locks g_mtxClientSlot and sends, for each entry _apszText[_u32First] .. _apszText[_u32End - 1]
// in order, its text up to its zero byte as one frame to every used client entry in table order
// (0 to 4), then unlocks. The frame is TEXT, holding a GS1-128 entry without its FNC1 lead byte
// (GS separators kept); an entry that is not UTF-8 goes unchanged as BINARY. Clients that are
// closing drop the frame.
//   _pDlg       the dialog object (only m_bOutputWebsocket is read)
//   _apszText   the batch's entry texts (ResultBatch::apszText)
//   _u32First   the first new entry (u32OutputCount)
//   _u32End     one past the last new entry (u32Count); _u32First >= _u32End sends nothing
// Never holds m_mtxSoftKBInputSlist; takes each client's loop mutex under g_mtxClientSlot.
void _MyWebsocketPush(const CVondrelDlg* _pDlg, const char* const* _apszText, uint32_t _u32First,
                      uint32_t _u32End);

#endif
