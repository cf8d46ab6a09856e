#include "tqv/tqv_slist.h"

#include <string.h>

#include "tqv/tqv_debug.h"

static TQV_SLIST_ITEM *_SlotAt(TQV_SLIST *_list, int32_t _s32Slot)
{
    return (TQV_SLIST_ITEM *)((uint8_t *)_list->pstItemArray +
                              (size_t)_s32Slot * (sizeof(TQV_SLIST_ITEM) + (size_t)_list->s32ItemAlignSize));
}

static TQV_SLIST_ITEM *_find_blank_item(TQV_SLIST *_list)
{
    int32_t i;

    if (_list == NULL) {
        TQV_ASSERT("_list is NULL");
        TQV_DEBUG_Fatal();
    }
    for (i = 0; i < _list->s32ItemMaxCount; ++i) {
        TQV_SLIST_ITEM *pstItem = _SlotAt(_list, i);
        if (pstItem->u32Used == 0)
            return pstItem;
    }
    return NULL;
}

TQV_HANDLE TQV_SLIST_Init(int32_t _s32ItemSize, int32_t _s32ItemMaxCount, void *_pItemBuffer,
                          int32_t _s32ItemBufferSize)
{
    TQV_SLIST *pstList = (TQV_SLIST *)_pItemBuffer;
    const int64_t s64Align = (int64_t)__alignof__(TQV_SLIST_ITEM);
    int64_t s64AlignSize;
    int64_t s64NeedBufferSize;

    if (_pItemBuffer == NULL) {
        TQV_FAILED("_pItemBuffer is NULL");
        return NULL;
    }
    /* Negative sizes would make a negative need that any block passes. */
    if (_s32ItemSize < 0) {
        TQV_FAILED("_s32ItemSize %d", _s32ItemSize);
        return NULL;
    }
    if (_s32ItemMaxCount < 0) {
        TQV_FAILED("_s32ItemMaxCount %d", _s32ItemMaxCount);
        return NULL;
    }
    /* Computed in 64 bits so that a large count cannot wrap into a small need. */
    s64AlignSize = ((int64_t)_s32ItemSize + s64Align - 1) / s64Align * s64Align;
    s64NeedBufferSize = (int64_t)_s32ItemMaxCount * (s64AlignSize + (int64_t)sizeof(TQV_SLIST_ITEM)) +
                        (int64_t)sizeof(TQV_SLIST);
    if ((int64_t)_s32ItemBufferSize < s64NeedBufferSize) {
        TQV_FAILED("_s32ItemBufferSize is too small, _s32ItemBufferSize=%d, s32NeedBufferSize=%d",
                   _s32ItemBufferSize, s64NeedBufferSize > INT32_MAX ? INT32_MAX : (int32_t)s64NeedBufferSize);
        return NULL;
    }
    memset(pstList, 0, (size_t)_s32ItemBufferSize);
    pstList->s32ItemSize = _s32ItemSize;
    pstList->s32ItemAlignSize = (int32_t)s64AlignSize;
    pstList->s32ItemMaxCount = _s32ItemMaxCount;
    pstList->s32ItemCount = 0;
    pstList->pstItemArray = (TQV_SLIST_ITEM *)((uint8_t *)pstList + sizeof(TQV_SLIST));
    pstList->pstHead = NULL;
    pstList->pstTail = NULL;
    return pstList;
}

int TQV_SLIST_Add(TQV_HANDLE _hndSlist, const void *_pData)
{
    TQV_SLIST *pstList = (TQV_SLIST *)_hndSlist;
    TQV_SLIST_ITEM *pstItem;

    if (pstList == NULL) {
        TQV_FAILED("_hndSlist is NULL");
        return 0;
    }
    if (_pData == NULL) {
        TQV_FAILED("_pData is NULL");
        return 0;
    }
    pstItem = _find_blank_item(pstList);
    if (pstItem == NULL) {
        TQV_FAILED("Slist is full");
        return 0;
    }
    if (pstList->s32ItemCount >= pstList->s32ItemMaxCount) {
        TQV_ASSERT("s32ItemMaxCount>s32ItemCount, %d>%d", pstList->s32ItemMaxCount, pstList->s32ItemCount);
        TQV_DEBUG_Fatal();
    }
    pstItem->u32Used = 1;
    pstItem->u32Id = pstList->u32NextId++;
    pstItem->pstNext = NULL;
    pstItem->pstPrev = pstList->pstTail;
    pstItem->s32Index = pstList->s32ItemCount;
    pstItem->s32Size = pstList->s32ItemSize;
    pstItem->pu8Data = (uint8_t *)pstItem + sizeof(TQV_SLIST_ITEM);
    memcpy(pstItem->pu8Data, _pData, (size_t)pstList->s32ItemSize);

    if (pstList->pstHead == NULL)
        pstList->pstHead = pstItem;
    if (pstList->pstTail != NULL)
        pstList->pstTail->pstNext = pstItem;
    pstList->pstTail = pstItem;
    ++pstList->s32ItemCount;
    return 1;
}

int TQV_SLIST_DeleteByHandle(TQV_HANDLE _hndSlist, TQV_HANDLE _hndItem)
{
    TQV_SLIST *pstList = (TQV_SLIST *)_hndSlist;
    TQV_SLIST_ITEM *pstItem;
    int32_t s32Index;

    if (pstList == NULL) {
        TQV_FAILED("_hndSlist is NULL");
        return 0;
    }
    if (_hndItem == NULL) {
        TQV_FAILED("_hndItem is NULL");
        return 0;
    }
    if (pstList->s32ItemCount == 0) {
        TQV_FAILED("s32ItemCount is 0");
        return 0;
    }
    for (pstItem = pstList->pstHead; pstItem != NULL; pstItem = pstItem->pstNext) {
        if (pstItem == (TQV_SLIST_ITEM *)_hndItem)
            break;
    }
    if (pstItem == NULL) {
        TQV_FAILED("_hndItem not found");
        return 0;
    }
    pstItem->u32Used = 0;
    if (pstItem->pstPrev != NULL)
        pstItem->pstPrev->pstNext = pstItem->pstNext;
    else
        pstList->pstHead = pstItem->pstNext;
    if (pstItem->pstNext != NULL)
        pstItem->pstNext->pstPrev = pstItem->pstPrev;
    else
        pstList->pstTail = pstItem->pstPrev;

    --pstList->s32ItemCount;
    s32Index = 0;
    for (pstItem = pstList->pstHead; pstItem != NULL; pstItem = pstItem->pstNext)
        pstItem->s32Index = s32Index++;
    return 1;
}
