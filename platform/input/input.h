/*
 * Simulated keyboard input and the text clipboard, as the soft keyboard uses them on Windows:
 * keybd_event with virtual keys, and CF_TEXT through OpenClipboard / EmptyClipboard /
 * SetClipboardData / CloseClipboard with a GlobalAlloc block.
 *
 * Key events become XTest events on the X display named by DISPLAY; a virtual key becomes the
 * key that carries its unshifted key symbol, so Shift is a key of its own as on Windows and the
 * server's keyboard map gives the character. The clipboard is the X11 CLIPBOARD selection: a
 * thread of this layer owns it and serves the text until another program takes it.
 *
 * Differences from Windows: the scan code of keybd_event is not used (keys go by symbol); Alt
 * with numeric-pad digits arrives as plain key events, since X11 programs do not compose a
 * character from them; a virtual key without a key symbol here is dropped with a FAILED line.
 *
 * Thread safety: every function may be called from any thread; the key events of two threads
 * interleave event by event.
 */
#ifndef PLATFORM_INPUT_INPUT_H
#define PLATFORM_INPUT_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include "platform/win32/win32.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t BYTE;
typedef unsigned int UINT;
typedef uintptr_t ULONG_PTR;
typedef void *HWND;
typedef void *HGLOBAL;

#define KEYEVENTF_EXTENDEDKEY 0x0001u
#define KEYEVENTF_KEYUP 0x0002u

/* Virtual keys with a key here; '0'-'9' and 'A'-'Z' are their ASCII codes. */
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60 /* to VK_NUMPAD9 0x69 */
#define VK_NUMPAD2 0x62
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70 /* to VK_F12 0x7B */
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA      /* ; : */
#define VK_OEM_PLUS 0xBB   /* = + */
#define VK_OEM_COMMA 0xBC  /* , < */
#define VK_OEM_MINUS 0xBD  /* - _ */
#define VK_OEM_PERIOD 0xBE /* . > */
#define VK_OEM_2 0xBF      /* / ? */
#define VK_OEM_3 0xC0      /* ` ~ */
#define VK_OEM_4 0xDB      /* [ { */
#define VK_OEM_5 0xDC      /* \ | */
#define VK_OEM_6 0xDD      /* ] } */
#define VK_OEM_7 0xDE      /* ' " */

#define CF_TEXT 1u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_DDESHARE 0x2000u

/*
 * Connects to the X display for the key events of one code, when not yet connected.
 * Returns TRUE, or FALSE with one FAILED line in the debug log when there is no X display or it
 * lacks the XTEST extension; key events sent without a display are dropped without a word.
 */
BOOL KeyboardAttach(void);

/*
 * Presses (_u32Flags without KEYEVENTF_KEYUP) or releases one key and waits until the X server
 * has processed the event.
 *   _u8Vk         virtual key
 *   _u8Scan       scan code (not used)
 *   _u32Flags     0 or KEYEVENTF_KEYUP; KEYEVENTF_EXTENDEDKEY is ignored
 *   _ulExtraInfo  not used
 */
void keybd_event(BYTE _u8Vk, BYTE _u8Scan, DWORD _u32Flags, ULONG_PTR _ulExtraInfo);

/*
 * Ends the key events of this process: releases every key that keybd_event pressed and did not
 * release (the X server would otherwise keep it pressed after the process is gone) and drops
 * every key event from then on. Returns once the X server has processed the releases; a key
 * event in progress on another thread finishes first. For the end of the program.
 */
void KeyboardEnd(void);

/* A movable memory block of _szBytes bytes (zeroed); NULL when it cannot be had. */
HGLOBAL GlobalAlloc(UINT _u32Flags, size_t _szBytes);
/* The block's bytes, or NULL for a NULL block. */
void *GlobalLock(HGLOBAL _hndMem);
BOOL GlobalUnlock(HGLOBAL _hndMem);
/* Frees a block that was not handed to the clipboard; returns NULL. */
HGLOBAL GlobalFree(HGLOBAL _hndMem);

/*
 * Opens the clipboard for the calling thread. FALSE when another thread holds it open or no X
 * display can be reached (no log line: the caller decides).
 */
BOOL OpenClipboard(HWND _hndWindow);
/* Forgets the text to be published; FALSE when the clipboard is not open. */
BOOL EmptyClipboard(void);
/*
 * Takes a CF_TEXT block (NUL-terminated text) for publication at CloseClipboard; the block then
 * belongs to the clipboard. Returns the block, or NULL (block still the caller's) for another
 * format or a clipboard that is not open.
 */
HGLOBAL SetClipboardData(UINT _u32Format, HGLOBAL _hndMem);
/*
 * Closes the clipboard. When text was set since OpenClipboard, the layer's thread has taken the
 * CLIPBOARD selection before this returns, and serves the text: when it is UTF-8 as UTF8_STRING,
 * STRING and TEXT; otherwise only as STRING (and TEXT of type STRING), so that a receiver gets
 * each byte as one character instead of a UTF8_STRING that is not UTF-8. A text led by the FNC1
 * byte 0x81 of a GS1-128 element string is served without that byte.
 * Returns FALSE when the clipboard was not open or the selection could not be taken.
 */
BOOL CloseClipboard(void);

#ifdef __cplusplus
}
#endif

#endif
