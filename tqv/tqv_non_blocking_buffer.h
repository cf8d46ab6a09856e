/*
 * A three-slot frame buffer between two pipeline stages, in which neither side ever waits.
 *
 * A producer Lock takes the free slot with the oldest contents and gives it the next sequence
 * number; a consumer Lock takes the newest slot that no consumer has had since it was filled, or
 * none. A slow consumer therefore skips frames instead of queueing them, and a producer always
 * finds a slot. Slot memory is allocated once by Init; there is no destroy operation.
 *
 * Thread safety: one producer thread and one consumer thread per buffer, each holding at most one
 * slot at a time; Lock and Unlock of a slot run on the same thread. Anything else is a broken
 * invariant and stops the process after an "ASSERT" line (TQV_DEBUG_Fatal).
 */
#ifndef TQV_TQV_NON_BLOCKING_BUFFER_H
#define TQV_TQV_NON_BLOCKING_BUFFER_H

#include <pthread.h>
#include <stdint.h>

#include "tqv/tqv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TQV_NON_BLOCKING_BUFFER_VALID_MAGIE 0x293B8957u
#define TQV_NON_BLOCKING_BUFFER_SLOTS 3

typedef enum {
    TQV_LOCKER_PRODUCER = 1,
    TQV_LOCKER_CONSUMER = 2,
} TQV_LOCKER_E;

typedef struct {
    uint32_t u32SlotSize; /* bytes per slot */
} TQV_NON_BLOCKING_BUFFER_PARAMS;

/* The caller's record; its address is the handle. Fields are the module's own. */
typedef struct {
    uint32_t u32ValidMagie;  /* TQV_NON_BLOCKING_BUFFER_VALID_MAGIE once Init has succeeded */
    uint32_t u32SlotSize;    /* bytes per slot */
    uint32_t u32Sequence;    /* the last sequence number handed out */
    pthread_mutex_t mtxBuffer;                           /* guards the record during Lock/Unlock */
    pthread_mutex_t amtxSlot[TQV_NON_BLOCKING_BUFFER_SLOTS]; /* held by a slot's user */
    uint32_t au32SlotSequence[TQV_NON_BLOCKING_BUFFER_SLOTS]; /* 0: never filled */
    uint32_t au32SlotState[TQV_NON_BLOCKING_BUFFER_SLOTS];    /* 0 free, 1 producer, 2 consumer */
    uint8_t *apu8SlotData[TQV_NON_BLOCKING_BUFFER_SLOTS];     /* u32SlotSize bytes each */
    uint32_t au32SlotTaken[TQV_NON_BLOCKING_BUFFER_SLOTS];    /* 1 once a consumer had the contents */
} TQV_NON_BLOCKING_BUFFER;

/*
 * Fills the caller's record and allocates the three zeroed slots.
 *   _pParams                   the slot size
 *   _pNonBlockingBufferBuffer  memory of at least sizeof(TQV_NON_BLOCKING_BUFFER) bytes
 * Returns the handle (the record's address), or NULL with the reason in the debug log for a NULL
 * argument. When a slot cannot be allocated, shows g_szNonBlockingBufferNoMemory in the user
 * interface's message box (an OK button) and, once it is closed, ends the process with exit code 0.
 */
TQV_HANDLE TQV_NON_BLOCKING_BUFFER_Init(const TQV_NON_BLOCKING_BUFFER_PARAMS *_pParams,
                                        void *_pNonBlockingBufferBuffer);

/*
 * Takes one slot for a role.
 *   _hndNonBlockingBuffer  the handle from Init
 *   _enLocker              TQV_LOCKER_PRODUCER or TQV_LOCKER_CONSUMER
 *   _ppu8Address           receives the slot's address; NULL for a consumer when no slot has
 *                          new contents (then the consumer does not call Unlock)
 * Returns 1, or 0 with the reason in the debug log for an invalid handle (*_ppu8Address is left
 * as it was).
 */
int TQV_NON_BLOCKING_BUFFER_Lock(TQV_HANDLE _hndNonBlockingBuffer, TQV_LOCKER_E _enLocker,
                                 uint8_t **_ppu8Address);

/*
 * Gives back the slot whose memory begins at _pAddress.
 * Returns 1, or 0 with the reason in the debug log for an invalid handle.
 */
int TQV_NON_BLOCKING_BUFFER_Unlock(TQV_HANDLE _hndNonBlockingBuffer, const void *_pAddress);

/* The text that Init shows when a slot cannot be allocated. */
extern const char g_szNonBlockingBufferNoMemory[];

#ifdef __cplusplus
}
#endif

#endif
