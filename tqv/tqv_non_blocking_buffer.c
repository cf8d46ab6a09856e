#include "tqv/tqv_non_blocking_buffer.h"

#include <stdlib.h>
#include <string.h>

#include "tqv/tqv_debug.h"
#include "tqv/tqv_message_box.h"

const char g_szNonBlockingBufferNoMemory[] =
    "电脑内存不足，请降低分辨率。\r\n点击\"确定\"按钮退出程序。";

/* A failing mutex call is a broken invariant: log it under the public function's name and stop. */
static void _CheckMutex(int _s32Ret, const char *_szFunction)
{
    if (_s32Ret != 0) {
        TQV_ASSERT_F(_szFunction, "s32Ret %d", _s32Ret);
        TQV_DEBUG_Fatal();
    }
}

static int _NON_BLOCKING_BUFFER_IsValid(const TQV_NON_BLOCKING_BUFFER *_pstNonBlockingBuffer)
{
    if (_pstNonBlockingBuffer == NULL) {
        TQV_FAILED("_pstNonBlockingBuffer is NULL");
        return 0;
    }
    if (_pstNonBlockingBuffer->u32ValidMagie != TQV_NON_BLOCKING_BUFFER_VALID_MAGIE) {
        TQV_FAILED("u32ValidMagie is %08x, expect %08x", _pstNonBlockingBuffer->u32ValidMagie,
                   TQV_NON_BLOCKING_BUFFER_VALID_MAGIE);
        return 0;
    }
    return 1;
}

TQV_HANDLE TQV_NON_BLOCKING_BUFFER_Init(const TQV_NON_BLOCKING_BUFFER_PARAMS *_pParams,
                                        void *_pNonBlockingBufferBuffer)
{
    TQV_NON_BLOCKING_BUFFER *pstBuffer = (TQV_NON_BLOCKING_BUFFER *)_pNonBlockingBufferBuffer;
    uint32_t i;

    if (_pParams == NULL) {
        TQV_FAILED("_pParams is NULL");
        return NULL;
    }
    if (pstBuffer == NULL) {
        TQV_FAILED("_pNonBlockingBufferBuffer is NULL");
        return NULL;
    }
    memset(pstBuffer, 0, sizeof(*pstBuffer));
    pstBuffer->u32SlotSize = _pParams->u32SlotSize;
    _CheckMutex(pthread_mutex_init(&pstBuffer->mtxBuffer, NULL), __func__);
    for (i = 0; i < TQV_NON_BLOCKING_BUFFER_SLOTS; ++i) {
        _CheckMutex(pthread_mutex_init(&pstBuffer->amtxSlot[i], NULL), __func__);
        /* calloc gives the zero-filled slot without touching every page at start-up. */
        pstBuffer->apu8SlotData[i] = (uint8_t *)calloc(1, pstBuffer->u32SlotSize);
        if (pstBuffer->apu8SlotData[i] == NULL) {
            TQV_MESSAGE_BOX_Ok(g_szNonBlockingBufferNoMemory);
            exit(0);
        }
        pstBuffer->au32SlotSequence[i] = 0;
        pstBuffer->au32SlotState[i] = 0;
        pstBuffer->au32SlotTaken[i] = 0;
    }
    pstBuffer->u32ValidMagie = TQV_NON_BLOCKING_BUFFER_VALID_MAGIE;
    return pstBuffer;
}

/* Tries every slot mutex; a side holds at most one slot, so at least two must be free. */
static void _TryLockSlots(TQV_NON_BLOCKING_BUFFER *_pstBuffer, int _abTaken[], const char *_szFunction)
{
    uint32_t u32LockCount = 0;
    uint32_t i;

    for (i = 0; i < TQV_NON_BLOCKING_BUFFER_SLOTS; ++i) {
        _abTaken[i] = pthread_mutex_trylock(&_pstBuffer->amtxSlot[i]) == 0;
        if (_abTaken[i])
            ++u32LockCount;
    }
    if (u32LockCount < 2) {
        TQV_ASSERT_F(_szFunction, "u32LockCount %u", u32LockCount);
        TQV_DEBUG_Fatal();
    }
    for (i = 0; i < TQV_NON_BLOCKING_BUFFER_SLOTS; ++i) {
        if (_abTaken[i] && _pstBuffer->au32SlotState[i] != 0) {
            TQV_ASSERT_F(_szFunction, "%u:%d", i, (int)_pstBuffer->au32SlotState[i]);
            TQV_DEBUG_Fatal();
        }
    }
}

/* Unlocks every slot that _TryLockSlots took except the one chosen (-1: none chosen). */
static void _UnlockOthers(TQV_NON_BLOCKING_BUFFER *_pstBuffer, const int _abTaken[], int _s32Keep,
                          const char *_szFunction)
{
    int i;

    for (i = 0; i < TQV_NON_BLOCKING_BUFFER_SLOTS; ++i) {
        if (_abTaken[i] && i != _s32Keep)
            _CheckMutex(pthread_mutex_unlock(&_pstBuffer->amtxSlot[i]), _szFunction);
    }
}

static uint8_t *_ProducerLock(TQV_NON_BLOCKING_BUFFER *_pstBuffer)
{
    int abTaken[TQV_NON_BLOCKING_BUFFER_SLOTS];
    int s32RetIndex = -1;
    int i;

    _TryLockSlots(_pstBuffer, abTaken, __func__);
    for (i = 0; i < TQV_NON_BLOCKING_BUFFER_SLOTS; ++i) {
        if (abTaken[i] && (s32RetIndex < 0 ||
                           _pstBuffer->au32SlotSequence[i] < _pstBuffer->au32SlotSequence[s32RetIndex]))
            s32RetIndex = i;
    }
    if (s32RetIndex < 0) {
        TQV_ASSERT("s32RetIndex %d", s32RetIndex);
        TQV_DEBUG_Fatal();
    }
    _pstBuffer->au32SlotState[s32RetIndex] = TQV_LOCKER_PRODUCER;
    _pstBuffer->au32SlotSequence[s32RetIndex] = _pstBuffer->u32Sequence + 1;
    ++_pstBuffer->u32Sequence;
    _pstBuffer->au32SlotTaken[s32RetIndex] = 0;
    _UnlockOthers(_pstBuffer, abTaken, s32RetIndex, __func__);
    if (_pstBuffer->apu8SlotData[s32RetIndex] == NULL) {
        TQV_ASSERT("pu8RetAddress %p", (void *)NULL);
        TQV_DEBUG_Fatal();
    }
    return _pstBuffer->apu8SlotData[s32RetIndex];
}

static uint8_t *_ConsumerLock(TQV_NON_BLOCKING_BUFFER *_pstBuffer)
{
    int abTaken[TQV_NON_BLOCKING_BUFFER_SLOTS];
    int s32RetIndex = -1;
    uint32_t u32Best = 0;
    int i;

    _TryLockSlots(_pstBuffer, abTaken, __func__);
    for (i = 0; i < TQV_NON_BLOCKING_BUFFER_SLOTS; ++i) {
        if (abTaken[i] && _pstBuffer->au32SlotTaken[i] == 0 && _pstBuffer->au32SlotSequence[i] > u32Best) {
            u32Best = _pstBuffer->au32SlotSequence[i];
            s32RetIndex = i;
        }
    }
    _UnlockOthers(_pstBuffer, abTaken, s32RetIndex, __func__);
    if (s32RetIndex < 0)
        return NULL;
    _pstBuffer->au32SlotState[s32RetIndex] = TQV_LOCKER_CONSUMER;
    _pstBuffer->au32SlotTaken[s32RetIndex] = 1;
    return _pstBuffer->apu8SlotData[s32RetIndex];
}

int TQV_NON_BLOCKING_BUFFER_Lock(TQV_HANDLE _hndNonBlockingBuffer, TQV_LOCKER_E _enLocker,
                                 uint8_t **_ppu8Address)
{
    TQV_NON_BLOCKING_BUFFER *pstBuffer = (TQV_NON_BLOCKING_BUFFER *)_hndNonBlockingBuffer;
    uint8_t *pu8Address = NULL;

    if (!_NON_BLOCKING_BUFFER_IsValid(pstBuffer)) {
        TQV_FAILED("_hndNonBlockingBuffer is not valid");
        return 0;
    }
    _CheckMutex(pthread_mutex_lock(&pstBuffer->mtxBuffer), __func__);
    if (_enLocker == TQV_LOCKER_PRODUCER) {
        pu8Address = _ProducerLock(pstBuffer);
    } else if (_enLocker == TQV_LOCKER_CONSUMER) {
        pu8Address = _ConsumerLock(pstBuffer);
    } else {
        TQV_ASSERT("_enLocker %d", (int)_enLocker);
        TQV_DEBUG_Fatal();
    }
    if (_ppu8Address != NULL)
        *_ppu8Address = pu8Address;
    _CheckMutex(pthread_mutex_unlock(&pstBuffer->mtxBuffer), __func__);
    return 1;
}

int TQV_NON_BLOCKING_BUFFER_Unlock(TQV_HANDLE _hndNonBlockingBuffer, const void *_pAddress)
{
    TQV_NON_BLOCKING_BUFFER *pstBuffer = (TQV_NON_BLOCKING_BUFFER *)_hndNonBlockingBuffer;
    uint32_t i;

    if (!_NON_BLOCKING_BUFFER_IsValid(pstBuffer)) {
        TQV_FAILED("_hndNonBlockingBuffer is not valid");
        return 0;
    }
    _CheckMutex(pthread_mutex_lock(&pstBuffer->mtxBuffer), __func__);
    for (i = 0; i < TQV_NON_BLOCKING_BUFFER_SLOTS; ++i) {
        if (pstBuffer->apu8SlotData[i] == (const uint8_t *)_pAddress)
            break;
    }
    if (i == TQV_NON_BLOCKING_BUFFER_SLOTS) {
        TQV_ASSERT("i %u", i);
        TQV_DEBUG_Fatal();
    }
    pstBuffer->au32SlotState[i] = 0;
    _CheckMutex(pthread_mutex_unlock(&pstBuffer->amtxSlot[i]), __func__);
    _CheckMutex(pthread_mutex_unlock(&pstBuffer->mtxBuffer), __func__);
    return 1;
}
