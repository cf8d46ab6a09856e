/*
 * A doubly linked list of fixed-size items kept entirely inside a block that the caller owns:
 * no allocation after Init, a hard capacity, and items that callers walk directly.
 *
 * The block holds the list header (TQV_SLIST), then s32ItemMaxCount slots, each an item
 * header (TQV_SLIST_ITEM) followed by s32ItemAlignSize data bytes: the item size rounded up to the
 * alignment of an item header (4 bytes on a 32-bit build, 8 on a 64-bit one), so that every item
 * header stays aligned. The block must be aligned for a pointer.
 *
 * Walking: start at pstHead, read each item's bytes through pu8Data, go on through pstNext. A
 * walk that deletes reads pstNext first; the deleted item's bytes stay readable until the next
 * Add on the list.
 *
 * Thread safety: none inside; a list shared between threads is used under the caller's mutex.
 */
#ifndef TQV_TQV_SLIST_H
#define TQV_TQV_SLIST_H

#include <stdint.h>

#include "tqv/tqv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TQV_SLIST_ITEM {
    uint32_t u32Used;                /* 1 while the slot holds an item of the list */
    uint32_t u32Id;                  /* the id that Add gave the item */
    struct TQV_SLIST_ITEM *pstNext;  /* next item in list order, NULL at the tail */
    struct TQV_SLIST_ITEM *pstPrev;  /* previous item in list order, NULL at the head */
    int32_t s32Index;                /* position from the head, 0-based */
    int32_t s32Size;                 /* bytes of item data */
    uint8_t *pu8Data;                /* the item data, right after this header */
} TQV_SLIST_ITEM;

typedef struct {
    int32_t s32ItemSize;          /* item size in bytes, as given to Init */
    int32_t s32ItemAlignSize;     /* data bytes per slot */
    int32_t s32ItemCount;         /* items in the list */
    int32_t s32ItemMaxCount;      /* capacity in items */
    TQV_SLIST_ITEM *pstItemArray; /* the first slot, right after this header */
    TQV_SLIST_ITEM *pstHead;      /* first item in list order, NULL when empty */
    TQV_SLIST_ITEM *pstTail;      /* last item in list order, NULL when empty */
    uint32_t u32NextId;           /* id that the next Add gives */
} TQV_SLIST;

/* Data bytes of one slot for items of _s32ItemSize bytes. */
#define TQV_SLIST_ALIGN_SIZE(_s32ItemSize)                                                        \
    (((_s32ItemSize) + (int32_t)__alignof__(TQV_SLIST_ITEM) - 1) & ~((int32_t)__alignof__(TQV_SLIST_ITEM) - 1))

/* Bytes of a block for _s32ItemMaxCount items of _s32ItemSize bytes. */
#define TQV_SLIST_BUFFER_SIZE(_s32ItemSize, _s32ItemMaxCount)                                     \
    ((_s32ItemMaxCount) * (TQV_SLIST_ALIGN_SIZE(_s32ItemSize) + (int32_t)sizeof(TQV_SLIST_ITEM)) + \
     (int32_t)sizeof(TQV_SLIST))

/*
 * Makes an empty list in the caller's block.
 *   _s32ItemSize        bytes per item
 *   _s32ItemMaxCount    capacity in items
 *   _pItemBuffer        the block, at least TQV_SLIST_BUFFER_SIZE bytes, aligned for a pointer
 *   _s32ItemBufferSize  bytes of the block; all of them are zeroed
 * Returns the list handle (the block's address), or NULL with the reason in the debug log.
 */
TQV_HANDLE TQV_SLIST_Init(int32_t _s32ItemSize, int32_t _s32ItemMaxCount, void *_pItemBuffer,
                          int32_t _s32ItemBufferSize);

/*
 * Copies s32ItemSize bytes from _pData into the first free slot and appends it at the tail.
 * Returns 1, or 0 with the reason in the debug log (NULL argument, full list); the list is then
 * unchanged.
 */
int TQV_SLIST_Add(TQV_HANDLE _hndSlist, const void *_pData);

/*
 * Takes the item whose header is at _hndItem out of the list and frees its slot; its bytes and
 * links stay as they were until the slot is reused.
 * Returns 1, or 0 with the reason in the debug log (NULL argument, empty list, an item not in
 * the list); the list is then unchanged.
 */
int TQV_SLIST_DeleteByHandle(TQV_HANDLE _hndSlist, TQV_HANDLE _hndItem);

#ifdef __cplusplus
}
#endif

#endif
