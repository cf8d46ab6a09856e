// The output pass: the last step of the decode pass on every frame with codes. It hands the
// batch's new entries (apszText from u32OutputCount up to u32Count - 1) to every output that is
// switched on, always in this order: the list and the count on screen, the batch's text file,
// the warning and count sounds, the soft-keyboard queue and the WebSocket push. It ends by
// recording u32OutputCount and u32LastOutputTick.
//
// Thread safety: decode thread only. It takes m_mtxSoftKBInputSlist (shared with _ProcSoftKB)
// and, through the push, the client-table mutex, never both at once.
#ifndef SCANNER_SCAN_OUTPUTS_H
#define SCANNER_SCAN_OUTPUTS_H

#include <cstdint>

class CVondrelDlg;
struct ResultBatch;  // scanner/scan_filters.h

// The decode pass's state that the outputs read and update. It belongs to the decode thread;
// the batch clear sets every field to 0 (assign OutputPassState{}).
struct OutputPassState {
  uint32_t u32OutputCount = 0;      // entries of the batch already output
  uint32_t u32LastOutputTick = 0;   // tick taken at the end of the last output pass
  uint8_t bWarned = 0;              // the warning sound has played in this batch
  uint8_t bWarnThisFrame = 0;       // the frame holds a warned code (set by the warning test)
  uint32_t u32LastSpokenCount = 0;  // batch count last spoken
  uint8_t bTxtFailed = 0;           // the text file's FAILED line has been logged in this batch
};

// The batch's text file: a file that cannot be opened, written or closed (full disk, a file in
// the folder's place, a removed folder) logs one FAILED line with the path and the errno text
// per batch; a failed write leaves the file as it was before the pass. The other outputs go on.
// The folder is made again (its last level) at each batch's first output, in case it was removed.

// Runs the output pass for one frame with codes (also when it added no entry: the sounds and the
// push run on every such frame). Updates *_pstState; never changes the batch.
void _MyResultOutput(CVondrelDlg* _pDlg, const ResultBatch* _pstBatch, OutputPassState* _pstState);

// Queues one entry for _ProcSoftKB in m_hndSoftKBInputSlist; the caller holds
// m_mtxSoftKBInputSlist. An item holds at most 127 bytes of text: a longer entry takes several
// items in a row, each but the last holding 127 bytes and kSoftKBItemContinued in its last byte;
// _ProcSoftKB joins them again. The entry is
// queued whole or not at all: without room for all its items it is dropped with the INFO line
// "discard %s". Returns 1 when queued, 0 when dropped.
int _MySoftKBQueue(CVondrelDlg* _pDlg, const char* _szText);

#endif
