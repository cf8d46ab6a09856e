/*
 * Rewrites a GS1 element string field by field, driven by a constant table of AIs and their length
 * rules. TQV_GS_1_PROFILE_Init must run first: it copies the table into the caller's record and
 * marks the record valid, and TQV_GS_1_PROFILE_Format refuses a handle without that mark. For each
 * field Format asks _FindItem for the row, copies the AI in parentheses, asks _ValueSize how many
 * value bytes follow, copies them and steps over one separator. Input and output are tracked by a
 * pointer and a remaining count each, which have to move together.
 */
#include "tqv/tqv_gs_1_profile.h"

#include <string.h>

#include "tqv/tqv_debug.h"

/* The AIs in matching order: AI text, indicator digit follows, AI length, min, max. */
static const TQV_GS_1_PROFILE_ITEM s_astAiTable[] = {
    {"00", 0, 2, 18, 18}, {"01", 0, 2, 14, 14}, {"02", 0, 2, 14, 14}, {"10", 0, 2, 0, 20},
    {"11", 0, 2, 6, 6}, {"12", 0, 2, 6, 6}, {"13", 0, 2, 6, 6}, {"15", 0, 2, 6, 6},
    {"17", 0, 2, 6, 6}, {"20", 0, 2, 2, 2}, {"21", 0, 2, 0, 20}, {"22", 0, 2, 0, 29},
    {"240", 0, 3, 0, 30}, {"241", 0, 3, 0, 30}, {"242", 0, 3, 0, 6}, {"250", 0, 3, 0, 30},
    {"251", 0, 3, 0, 30}, {"253", 0, 3, 13, 30}, {"254", 0, 3, 0, 20}, {"30", 0, 2, 0, 8},
    {"310", 1, 4, 6, 6}, {"311", 1, 4, 6, 6}, {"312", 1, 4, 6, 6}, {"313", 1, 4, 6, 6},
    {"314", 1, 4, 6, 6}, {"315", 1, 4, 6, 6}, {"316", 1, 4, 6, 6}, {"317", 1, 4, 6, 6},
    {"318", 1, 4, 6, 6}, {"319", 1, 4, 6, 6}, {"320", 1, 4, 6, 6}, {"321", 1, 4, 6, 6},
    {"322", 1, 4, 6, 6}, {"323", 1, 4, 6, 6}, {"324", 1, 4, 6, 6}, {"325", 1, 4, 6, 6},
    {"326", 1, 4, 6, 6}, {"327", 1, 4, 6, 6}, {"328", 1, 4, 6, 6}, {"329", 1, 4, 6, 6},
    {"330", 1, 4, 6, 6}, {"331", 1, 4, 6, 6}, {"332", 1, 4, 6, 6}, {"333", 1, 4, 6, 6},
    {"334", 1, 4, 6, 6}, {"335", 1, 4, 6, 6}, {"336", 1, 4, 6, 6}, {"337", 1, 4, 6, 6},
    {"338", 1, 4, 6, 6}, {"339", 1, 4, 6, 6}, {"340", 1, 4, 6, 6}, {"341", 1, 4, 6, 6},
    {"342", 1, 4, 6, 6}, {"343", 1, 4, 6, 6}, {"344", 1, 4, 6, 6}, {"345", 1, 4, 6, 6},
    {"346", 1, 4, 6, 6}, {"347", 1, 4, 6, 6}, {"348", 1, 4, 6, 6}, {"349", 1, 4, 6, 6},
    {"350", 1, 4, 6, 6}, {"351", 1, 4, 6, 6}, {"352", 1, 4, 6, 6}, {"353", 1, 4, 6, 6},
    {"354", 1, 4, 6, 6}, {"355", 1, 4, 6, 6}, {"356", 1, 4, 6, 6}, {"357", 1, 4, 6, 6},
    {"358", 1, 4, 6, 6}, {"359", 1, 4, 6, 6}, {"360", 1, 4, 6, 6}, {"361", 1, 4, 6, 6},
    {"362", 1, 4, 6, 6}, {"363", 1, 4, 6, 6}, {"364", 1, 4, 6, 6}, {"365", 1, 4, 6, 6},
    {"366", 1, 4, 6, 6}, {"367", 1, 4, 6, 6}, {"368", 1, 4, 6, 6}, {"369", 1, 4, 6, 6},
    {"37", 0, 2, 0, 8}, {"390", 1, 4, 0, 15}, {"391", 1, 4, 3, 18}, {"392", 1, 4, 0, 15},
    {"393", 1, 4, 3, 18}, {"400", 0, 3, 0, 30}, {"401", 0, 3, 0, 30}, {"402", 0, 3, 17, 17},
    {"403", 0, 3, 0, 30}, {"410", 0, 3, 13, 13}, {"411", 0, 3, 13, 13}, {"412", 0, 3, 13, 13},
    {"413", 0, 3, 13, 13}, {"414", 0, 3, 13, 13}, {"415", 0, 3, 13, 13}, {"420", 0, 3, 0, 20},
    {"421", 0, 3, 3, 12}, {"422", 0, 3, 3, 3}, {"423", 0, 3, 3, 15}, {"424", 0, 3, 3, 3},
    {"425", 0, 3, 3, 3}, {"426", 0, 3, 3, 3}, {"7001", 0, 4, 13, 13}, {"7002", 0, 4, 0, 30},
    {"703", 1, 4, 3, 30}, {"7003", 0, 4, 10, 10}, {"8001", 0, 4, 14, 14}, {"8002", 0, 4, 0, 20},
    {"8003", 0, 4, 14, 30}, {"8004", 0, 4, 0, 30}, {"8005", 0, 4, 6, 6}, {"8006", 0, 4, 20, 20},
    {"8007", 0, 4, 0, 30}, {"8008", 0, 4, 8, 12}, {"8018", 0, 4, 18, 18}, {"8020", 0, 4, 0, 25},
    {"8100", 0, 4, 1, 6}, {"8101", 0, 4, 10, 10}, {"8102", 0, 4, 2, 2}, {"90", 0, 2, 0, 30},
    {"91", 0, 2, 0, 30}, {"92", 0, 2, 0, 30}, {"93", 0, 2, 0, 30}, {"94", 0, 2, 0, 30},
    {"95", 0, 2, 0, 30}, {"96", 0, 2, 0, 30}, {"97", 0, 2, 0, 30}, {"98", 0, 2, 0, 30},
    {"99", 0, 2, 0, 30},
};

/* Taken from the table itself, so a new row needs no count changed, as long as the total stays
   within TQV_GS_1_PROFILE_MAX_ITEMS. */
#define AI_TABLE_ROWS ((uint32_t)(sizeof(s_astAiTable) / sizeof(s_astAiTable[0])))

TQV_HANDLE TQV_GS_1_PROFILE_Init(const TQV_GS_1_PROFILE_PARAMS *_pParams, void *_pBuffer,
                                 uint32_t _u32BufferSize)
{
    /* The buffer is used as the record in place, so it must be aligned for TQV_GS_1_PROFILE and
       must outlive every use of the handle. */
    TQV_GS_1_PROFILE *pstProfile = (TQV_GS_1_PROFILE *)_pBuffer;
    uint32_t i;

    if (_pParams == NULL) {
        TQV_FAILED("_pParams is NULL");
        return NULL;
    }
    if (pstProfile == NULL) {
        TQV_FAILED("_pBuffer is NULL");
        return NULL;
    }
    /* The record is written whole: a smaller buffer would be written past its end. */
    if (_u32BufferSize < sizeof(TQV_GS_1_PROFILE)) {
        TQV_FAILED("_u32BufferSize %u", _u32BufferSize);
        return NULL;
    }
    /* The mark is cleared first and set last, so the record does not count as valid while its rows
       are being filled. */
    pstProfile->u32ValidMagie = 0;
    pstProfile->u8Reserved = _pParams->u8Reserved;
    /* More rows than astItem holds would make the copy below run past the array, so the program
       stops instead. */
    if (AI_TABLE_ROWS > TQV_GS_1_PROFILE_MAX_ITEMS) {
        TQV_ASSERT("u32ProfilesCount %u", AI_TABLE_ROWS);
        TQV_DEBUG_Fatal();
    }
    /* Unused rows get a null pszAi. _FindItem passes pszAi to strlen and therefore must stop at
       u32ProfilesCount. */
    memset(pstProfile->astItem, 0, sizeof(pstProfile->astItem));
    /* Copies the pointer to the AI text, not its characters; the string literals last as long as
       the program. */
    for (i = 0; i < AI_TABLE_ROWS; ++i)
        pstProfile->astItem[i] = s_astAiTable[i];
    pstProfile->u32ProfilesCount = AI_TABLE_ROWS;
    pstProfile->u32ValidMagie = TQV_GS_1_PROFILE_VALID_MAGIE;
    return pstProfile;
}

/* Checks only the pointer and the mark; the rows and their count are taken as Init left them. */
static int _GS_1_PROFILE_IsValid(const TQV_GS_1_PROFILE *_pstGs1Profile)
{
    if (_pstGs1Profile == NULL) {
        TQV_FAILED("_pstGs1Profile is NULL");
        return 0;
    }
    if (_pstGs1Profile->u32ValidMagie != TQV_GS_1_PROFILE_VALID_MAGIE) {
        TQV_FAILED("u32ValidMagie is %08x, expect %08x", _pstGs1Profile->u32ValidMagie,
                   TQV_GS_1_PROFILE_VALID_MAGIE);
        return 0;
    }
    return 1;
}

/* The first row, in table order, whose AI fits the remaining input and whose text starts it. */
static const TQV_GS_1_PROFILE_ITEM *_FindItem(const TQV_GS_1_PROFILE *_pstProfile, const uint8_t *_pu8In,
                                              uint32_t _u32InLeft)
{
    uint32_t i;

    /* No AI text in the table begins another, so at most one row can match. A shorter text such as
       "31" placed ahead of "310" would hide it. */
    for (i = 0; i < _pstProfile->u32ProfilesCount; ++i) {
        const TQV_GS_1_PROFILE_ITEM *pstItem = &_pstProfile->astItem[i];
        size_t u32TextLen = strlen(pstItem->pszAi);
        /* Both lengths are tested before memcmp so that it cannot read past the input. For "310"
           the text has 3 characters but the AI has 4, so an input ending right after "310" finds
           no row. */
        if (pstItem->u32AiLen <= _u32InLeft && u32TextLen <= _u32InLeft &&
            memcmp(pstItem->pszAi, _pu8In, u32TextLen) == 0)
            return pstItem;
    }
    return NULL;
}

/*
 * The length of the value that starts at _pu8In for the row, or -1 after logging why there is
 * none that fits.
 */
static int64_t _ValueSize(const TQV_GS_1_PROFILE_ITEM *_pstItem, const uint8_t *_pu8In, uint32_t _u32InLeft,
                          uint32_t _u32OutLeft)
{
    const uint32_t u32Min = _pstItem->u32MinValueSize;
    const uint32_t u32Max = _pstItem->u32MaxValueSize;
    const uint8_t *pu8Gs;
    uint32_t u32CopySize;

    /* A fixed-length value is taken by count alone: no separator is looked for, and a separator
       byte inside it would be copied as data. */
    if (u32Min == u32Max) {
        if (_u32InLeft < u32Min) {
            /* Logged under the name of TQV_GS_1_PROFILE_Format, the function that callers know,
               rather than this helper's. */
            TQV_FAILED_F("TQV_GS_1_PROFILE_Format", "u32InCurrLeftCount %u", _u32InLeft);
            return -1;
        }
        /* Equality is refused too, because one byte must remain for the terminating zero: a 6-byte
           value needs 7 bytes left. */
        if (_u32OutLeft <= u32Min) {
            TQV_FAILED_F("TQV_GS_1_PROFILE_Format", "u32OutCurrLeftCount %u", _u32OutLeft);
            return -1;
        }
        return u32Min;
    }
    /* Input cannot cause this; only a table row with its limits swapped can, hence the fatal stop. */
    if (u32Min > u32Max) {
        TQV_ASSERT_F("TQV_GS_1_PROFILE_Format", "u32MinValueSize %u, u32MaxValueSize %u", u32Min, u32Max);
        TQV_DEBUG_Fatal();
    }
    if (_u32InLeft < u32Min) {
        TQV_FAILED_F("TQV_GS_1_PROFILE_Format", "u32InCurrLeftCount %u", _u32InLeft);
        return -1;
    }
    /* With nothing left the search is skipped. A row whose minimum is 0 then yields an empty
       value, so the input "10" alone becomes "(10)". */
    pu8Gs = _u32InLeft > 0 ? (const uint8_t *)memchr(_pu8In, TQV_GS_1_GS, _u32InLeft) : NULL;
    /* The first separator in the whole remaining input has to close this value. For AI "10", with
       a maximum of 20, a separator 24 bytes ahead is refused; the value is not cut at 20. */
    if (pu8Gs != NULL) {
        u32CopySize = (uint32_t)(pu8Gs - _pu8In);
        if (u32CopySize < u32Min || u32CopySize > u32Max) {
            TQV_FAILED_F("TQV_GS_1_PROFILE_Format", "u32CopySize %u, u32MinValueSize %u, u32MaxValueSize %u",
                         u32CopySize, u32Min, u32Max);
            return -1;
        }
        return u32CopySize;
    }
    /* Without a separator the value takes as much as its maximum allows. For AI "30" with 10 bytes
       left it takes 8, and the other 2 are read as the next AI. */
    return _u32InLeft < u32Max ? _u32InLeft : u32Max;
}

int TQV_GS_1_PROFILE_Format(TQV_HANDLE _hndGs1Profile, TQV_BAR_TYPE_E _enBarType, const uint8_t *_pu8In,
                            uint32_t _u32InSize, char *_pszOut, uint32_t _u32OutSize)
{
    const TQV_GS_1_PROFILE *pstProfile = (const TQV_GS_1_PROFILE *)_hndGs1Profile;
    const uint8_t *pu8In = _pu8In;
    uint32_t u32InCurrLeftCount = _u32InSize;
    uint32_t u32OutCurrLeftCount;
    char *pszOut = _pszOut;

    if (!_GS_1_PROFILE_IsValid(pstProfile)) {
        TQV_FAILED("_hndGs1Profile is not valid");
        return 0;
    }
    /* A null input of size 0 passes this test; for the DataMatrix kind the loop below then has
       nothing to do and the result is 1. */
    if (_pu8In == NULL && _u32InSize > 0) {
        TQV_FAILED("_pu8In is NULL");
        return 0;
    }
    if (_pszOut == NULL) {
        TQV_FAILED("_pszOut is NULL");
        return 0;
    }
    if (_enBarType == TQV_BAR_TYPE_GS1_128) {
        /* The size is tested before the lead byte is read. */
        if (_u32InSize == 0) {
            TQV_FAILED("_u32InSize %u", _u32InSize);
            return 0;
        }
        if (_pu8In[0] != TQV_GS_1_FNC1) {
            TQV_FAILED("_pu8In[0] 0x%02x", _pu8In[0]);
            return 0;
        }
        ++pu8In;
        --u32InCurrLeftCount;
    } else if (_enBarType != TQV_BAR_TYPE_GS1_DATAMATRIX) {
        TQV_FAILED("_enBarType %d", (int)_enBarType);
        return 0;
    }

    /* No later step writes a terminator. The text ends in zero because the buffer is cleared here
       and each room check below keeps at least one byte unused. */
    memset(_pszOut, 0, _u32OutSize);
    u32OutCurrLeftCount = _u32OutSize;
    /* For the 14 input bytes "10ABC", separator, "17250101" and an output of 18 bytes, the room
       left goes 18, 14, 11, 7, 1. With 17 bytes the last value would be refused. */
    while (u32InCurrLeftCount > 0) {
        const TQV_GS_1_PROFILE_ITEM *pstItem = _FindItem(pstProfile, pu8In, u32InCurrLeftCount);
        /* The length is 0 when no row was found, so the null row is not read ahead of the check
           below. */
        const uint32_t u32AiLen = pstItem != NULL ? pstItem->u32AiLen : 0;
        int64_t s64CopySize;

        if (pstItem == NULL) {
            TQV_FAILED("bFound %d", 0);
            return 0;
        }
        /* _FindItem compared only the text before the indicator, so "310A" gets this far and is
           refused here. It did ensure that u32AiLen bytes remain, so the read stays inside the
           input. */
        if (pstItem->u32Indicator && (pu8In[u32AiLen - 1] < '0' || pu8In[u32AiLen - 1] > '9')) {
            TQV_FAILED("%s", "");
            return 0;
        }
        /* The 2 is for the parentheses; AI "10" needs 4 bytes and at least one more for the
           terminator. */
        if (u32OutCurrLeftCount <= u32AiLen + 2) {
            TQV_FAILED("u32OutCurrLeftCount %u", u32OutCurrLeftCount);
            return 0;
        }
        /* The AI's characters and its indicator digit are the field's first u32AiLen bytes. */
        *pszOut++ = '(';
        memcpy(pszOut, pu8In, u32AiLen);
        pszOut += u32AiLen;
        *pszOut++ = ')';
        pu8In += u32AiLen;
        u32InCurrLeftCount -= u32AiLen;
        u32OutCurrLeftCount -= u32AiLen + 2;

        s64CopySize = _ValueSize(pstItem, pu8In, u32InCurrLeftCount, u32OutCurrLeftCount);
        /* The signed 64-bit result can hold any uint32_t length and still leave -1 for failure,
           which _ValueSize has already logged. */
        if (s64CopySize < 0)
            return 0;
        /* Variable-length values have their room checked only here; _ValueSize checks it just for
           fixed lengths. */
        if (u32OutCurrLeftCount <= (uint32_t)s64CopySize) {
            TQV_FAILED("u32OutCurrLeftCount %u, u32CopySize %u", u32OutCurrLeftCount, (uint32_t)s64CopySize);
            return 0;
        }
        memcpy(pszOut, pu8In, (size_t)s64CopySize);
        pszOut += s64CopySize;
        pu8In += s64CopySize;
        u32InCurrLeftCount -= (uint32_t)s64CopySize;
        u32OutCurrLeftCount -= (uint32_t)s64CopySize;
        /* One separator is dropped after any value, fixed-length ones included, and never reaches
           the output. A second in a row would be taken as the start of an AI and match no row. */
        if (u32InCurrLeftCount > 0 && *pu8In == TQV_GS_1_GS) {
            ++pu8In;
            --u32InCurrLeftCount;
        }
    }
    return 1;
}
