/* Types shared by every in-house module. */
#ifndef TQV_TQV_TYPES_H
#define TQV_TQV_TYPES_H

#include <stdint.h>

/* A handle is the address of a record in memory that the caller owns. */
typedef void *TQV_HANDLE;

#endif
