/*
 * Draws a thick line as parallel one-pixel copies, each walked along its longer axis in integer
 * arithmetic. TQV_DRAW_Line checks the frame and the colour, settles the ends of each copy and
 * hands them to _DrawCopy, which steps through the pixels and passes each to _Plot. _Plot drops
 * positions outside the frame before memory is touched, because TQV_DRAW_PutPixel is not told the
 * height and cannot check the row itself. The constant palette is the only data the functions
 * share.
 */
#include "tqv/tqv_draw.h"

#include <stddef.h>

/* The one-byte formats write just the first component, so there entries such as 3, 4 and 5 give
   the same 0 as entry 1. */
static const uint8_t s_au8Palette[TQV_DRAW_COLOR_COUNT][3] = {
    {255, 0, 0},   {0, 0, 0},     {0, 0, 0},       {0, 0, 255},     {0, 255, 0},
    {0, 255, 255}, {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
    {0, 128, 128}, {128, 128, 128}, {255, 128, 128},
};

void TQV_DRAW_PutPixel(uint8_t *_pu8Pixels, uint32_t _u32Format, uint16_t _u16Width, uint32_t _u32Position,
                       uint32_t _u32Color)
{
    const size_t x = _u32Position & 0xFFFFu;
    const size_t y = _u32Position >> 16;
    const uint8_t *c;
    uint8_t *p;

    if (_u32Format > TQV_DRAW_FORMAT_MAX || _u32Color >= TQV_DRAW_COLOR_COUNT)
        return;
    c = s_au8Palette[_u32Color];
    switch (_u32Format) {
    case 0:
    case 1:
        /* In a row of odd width the last pixel has no partner: its pair would cross the row. */
        if ((x | 1u) >= _u16Width)
            return;
        /* Both pixels of a pair share these four bytes, so colouring one recolours its neighbour:
           at width 6, columns 2 and 3 of row 1 both address byte 16. */
        p = _pu8Pixels + y * _u16Width * 2 + (x / 2) * 4;
        if (_u32Format == 0) {
            p[0] = c[1];
            p[1] = c[0];
            p[2] = c[2];
            p[3] = c[0];
        } else {
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[0];
            p[3] = c[2];
        }
        break;
    case 5:
        p = _pu8Pixels + (y * _u16Width + x) * 3;
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
        break;
    default:
        _pu8Pixels[y * _u16Width + x] = c[0];
        break;
    }
}

static uint16_t _Diff(uint16_t _u16A, uint16_t _u16B)
{
    return _u16A > _u16B ? (uint16_t)(_u16A - _u16B) : (uint16_t)(_u16B - _u16A);
}

/* Writes one pixel of a copy; pixels past the frame's right or bottom edge are skipped. The
 * one-byte formats are written in place, the others through TQV_DRAW_PutPixel. */
static inline void _Plot(const TQV_DRAW_FRAME *_pstFrame, int _bOneByte, uint8_t _u8C0,
                         uint32_t _u32Color, uint16_t x, uint16_t y)
{
    /* A coordinate stepped below 0 wraps to 65535, which no uint16_t size exceeds, so this test
       covers the left and top edges too. */
    if (x >= _pstFrame->u16Width || y >= _pstFrame->u16Height)
        return;
    /* Without the cast the two uint16_t values would be multiplied as int, which 50000 * 50000
       overflows where int has 32 bits. */
    if (_bOneByte)
        _pstFrame->pu8Pixels[(size_t)y * _pstFrame->u16Width + x] = _u8C0;
    else
        TQV_DRAW_PutPixel(_pstFrame->pu8Pixels, _pstFrame->u32Format, _pstFrame->u16Width,
                          ((uint32_t)y << 16) | x, _u32Color);
}

/* One copy of the line, from (x, y) over its longer axis, with the integer error of Bresenham. */
static void _DrawCopy(const TQV_DRAW_FRAME *_pstFrame, uint32_t _u32Color, uint16_t x, uint16_t y,
                      uint16_t _u16X1, uint16_t _u16Y1, uint16_t _u16Dx, uint16_t _u16Dy)
{
    const uint32_t u32Format = _pstFrame->u32Format;
    const int bOneByte = u32Format != 0 && u32Format != 1 && u32Format != 5;
    const uint8_t u8C0 = s_au8Palette[_u32Color][0];
    /* Adding (uint16_t)-1 wraps modulo 65536 and so moves one column back. */
    const uint16_t u16StepX = x < _u16X1 ? 1 : (uint16_t)-1;
    const uint16_t u16StepY = y < _u16Y1 ? 1 : (uint16_t)-1;
    int16_t e = 0;
    uint32_t j;

    if (_u16Dx > _u16Dy) {
        /* Runs _u16Dx + 1 times so that both ends are drawn. From (0, 0) with deltas 4 and 2 the
           error reaches 2 on the first, third and fifth pass, giving (0,0) (1,1) (2,1) (3,2)
           (4,2). */
        for (j = 0; j <= _u16Dx; ++j) {
            _Plot(_pstFrame, bOneByte, u8C0, _u32Color, x, y);
            e = (int16_t)(e + _u16Dy);
            if (2 * (int32_t)e >= (int32_t)_u16Dx) {
                y = (uint16_t)(y + u16StepY);
                e = (int16_t)(e - _u16Dx);
            }
            x = (uint16_t)(x + u16StepX);
        }
    } else {
        for (j = 0; j <= _u16Dy; ++j) {
            _Plot(_pstFrame, bOneByte, u8C0, _u32Color, x, y);
            e = (int16_t)(e + _u16Dx);
            if (2 * (int32_t)e >= (int32_t)_u16Dy) {
                x = (uint16_t)(x + u16StepX);
                e = (int16_t)(e - _u16Dy);
            }
            y = (uint16_t)(y + u16StepY);
        }
    }
}

void TQV_DRAW_Line(const TQV_DRAW_FRAME *_pstFrame, TQV_DRAW_LINE *_pstLine)
{
    uint16_t t;
    uint16_t i;

    if (_pstFrame == NULL || _pstFrame->pu8Pixels == NULL || _pstLine == NULL ||
        _pstFrame->u32Format > TQV_DRAW_FORMAT_MAX)
        return;
    /* An index past the palette would read outside it: such a line draws nothing. */
    if (_pstLine->u32Color >= TQV_DRAW_COLOR_COUNT)
        return;
    if (_pstLine->u16Thickness == 0)
        _pstLine->u16Thickness = 1;
    t = _pstLine->u16Thickness;
    for (i = 0; i < t; ++i) {
        const uint16_t W = _pstFrame->u16Width;
        const uint16_t H = _pstFrame->u16Height;
        uint16_t x0 = _pstLine->u16X0, y0 = _pstLine->u16Y0;
        uint16_t x1 = _pstLine->u16X1, y1 = _pstLine->u16Y1;
        uint16_t dx, dy;

        /* An end at the edge is pulled back by the whole thickness to leave room for the shifted
           copies: width 100, thickness 5 and x 100 give 95, and a mostly vertical line then fills
           columns 95 to 99. */
        if (x0 >= W)
            x0 = (uint16_t)(x0 - t);
        if (x1 >= W)
            x1 = (uint16_t)(x1 - t);
        if (y0 >= H)
            y0 = (uint16_t)(y0 - t);
        if (y1 >= H)
            y1 = (uint16_t)(y1 - t);
        /* Taken before the shift by i, which moves both ends alike, so every copy has the same
           deltas and the same longer axis. */
        dx = _Diff(x1, x0);
        dy = _Diff(y1, y0);
        if (dx > dy) {
            y0 = (uint16_t)(y0 + i);
            y1 = (uint16_t)(y1 + i);
        } else {
            x0 = (uint16_t)(x0 + i);
            x1 = (uint16_t)(x1 + i);
        }
        /* In a frame of width 0 this gives 65535, and _Plot then refuses every pixel. */
        if (x0 >= W)
            x0 = (uint16_t)(W - 1);
        if (x1 >= W)
            x1 = (uint16_t)(W - 1);
        if (y0 >= H)
            y0 = (uint16_t)(H - 1);
        if (y1 >= H)
            y1 = (uint16_t)(H - 1);
        _DrawCopy(_pstFrame, _pstLine->u32Color, x0, y0, x1, y1, dx, dy);
    }
}
