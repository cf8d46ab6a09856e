#include "tqv/tqv_utf8.h"

#include "tqv/tqv_gs_1_profile.h"

uint32_t TQV_UTF8_CharLength(const uint8_t *_pu8Text, uint32_t _u32Size)
{
    uint8_t u8Lead, u8Low = 0x80, u8High = 0xBF; /* allowed range of the second byte */
    uint32_t u32Len, i;

    if (_u32Size == 0)
        return 0;
    u8Lead = _pu8Text[0];
    if (u8Lead < 0x80)
        return 1;
    if (u8Lead >= 0xC2 && u8Lead <= 0xDF) {
        u32Len = 2;
    } else if (u8Lead >= 0xE0 && u8Lead <= 0xEF) {
        u32Len = 3;
        if (u8Lead == 0xE0) u8Low = 0xA0;  /* no overlong forms */
        if (u8Lead == 0xED) u8High = 0x9F; /* no surrogates */
    } else if (u8Lead >= 0xF0 && u8Lead <= 0xF4) {
        u32Len = 4;
        if (u8Lead == 0xF0) u8Low = 0x90;
        if (u8Lead == 0xF4) u8High = 0x8F; /* nothing past U+10FFFF */
    } else {
        return 0;
    }
    if (_u32Size < u32Len || _pu8Text[1] < u8Low || _pu8Text[1] > u8High)
        return 0;
    for (i = 2; i < u32Len; ++i) {
        if (_pu8Text[i] < 0x80 || _pu8Text[i] > 0xBF)
            return 0;
    }
    return u32Len;
}

int TQV_UTF8_IsValid(const uint8_t *_pu8Text, uint32_t _u32Size)
{
    uint32_t i = 0, u32Char;

    while (i < _u32Size) {
        u32Char = TQV_UTF8_CharLength(_pu8Text + i, _u32Size - i);
        if (u32Char == 0)
            return 0;
        i += u32Char;
    }
    return 1;
}

uint32_t TQV_UTF8_Fnc1LeadToDrop(const uint8_t *_pu8Text, uint32_t _u32Size)
{
    if (_u32Size > 0 && _pu8Text[0] == TQV_GS_1_FNC1 && TQV_UTF8_IsValid(_pu8Text + 1, _u32Size - 1))
        return 1;
    return 0;
}
