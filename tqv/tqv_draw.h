/*
 * Straight lines of a given thickness in one of 13 palette colours, drawn straight into a
 * frame's pixel memory. The decode pass outlines every code in its grey frame with them
 * (format 7, thickness 5, colour 1: black).
 *
 * Pixel formats, for the pixel at column x, row y of a frame w pixels wide, with the palette
 * entry (c0, c1, c2):
 *   0  two bytes per pixel; the even-odd pair holding x gets c1 c0 c2 c0 at y*w*2 + (x/2)*4
 *   1  the same pair gets c0 c1 c0 c2
 *   2, 3, 4, 6, 7  one byte per pixel: c0 at y*w + x
 *   5  three bytes per pixel: c0 c1 c2 at (y*w + x)*3
 *
 * Thread safety: none; the caller owns the frame while it draws.
 */
#ifndef TQV_TQV_DRAW_H
#define TQV_TQV_DRAW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TQV_DRAW_FORMAT_MAX 7
#define TQV_DRAW_COLOR_COUNT 13

typedef struct {
    uint32_t u32Format;  /* pixel format, 0 to 7 */
    uint8_t *pu8Pixels;  /* first byte of the top row; rows follow with no gap */
    uint16_t u16Width;   /* pixels per row, also the row length used for addressing */
    uint16_t u16Height;  /* rows */
} TQV_DRAW_FRAME;

typedef struct {
    uint16_t u16X0;        /* first end */
    uint16_t u16Y0;
    uint16_t u16X1;        /* second end */
    uint16_t u16Y1;
    uint16_t u16Thickness; /* parallel one-pixel lines; 0 is taken as 1 and written back */
    uint32_t u32Color;     /* palette index, 0 to 12 */
} TQV_DRAW_LINE;

/*
 * Draws the line into the frame. A thick line grows downwards when it is mostly horizontal and
 * to the right otherwise; ends past the frame's edge are pulled in, and no pixel outside the
 * frame is written. Draws nothing for a NULL frame or pixel pointer, a format above 7 or a colour
 * outside the palette. May write u16Thickness back into the line.
 */
void TQV_DRAW_Line(const TQV_DRAW_FRAME *_pstFrame, TQV_DRAW_LINE *_pstLine);

/*
 * Writes one palette colour at a position: column in the low 16 bits, row in the high 16 bits.
 * Writes nothing for a format above 7, a colour outside the palette, or (formats 0 and 1) a pixel
 * pair that does not fit in the row. The position must lie inside the frame.
 */
void TQV_DRAW_PutPixel(uint8_t *_pu8Pixels, uint32_t _u32Format, uint16_t _u16Width, uint32_t _u32Position,
                       uint32_t _u32Color);

#ifdef __cplusplus
}
#endif

#endif
