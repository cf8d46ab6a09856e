/*
 * The part of Winsock 2 that the server library and the main program call, on POSIX sockets.
 *
 * Descriptors stay plain ints. The calls that keep their POSIX name and meaning (socket, bind,
 * listen, accept, connect, recv, getsockname, getsockopt, setsockopt, shutdown, inet_pton,
 * inet_ntop) come from the system headers included here. What Winsock names differently is
 * defined below; the two calls whose Winsock behaviour differs from POSIX under the same name
 * (select with its 64-socket sets, send without SIGPIPE) carry a "ws_" prefix so that they never
 * shadow the C library.
 *
 * Thread safety: every function may be called from any thread; the last error belongs to the
 * calling thread.
 */
#ifndef PLATFORM_WINSOCK_WINSOCK_H
#define PLATFORM_WINSOCK_WINSOCK_H

#include <errno.h>
#include <stdint.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "platform/win32/win32.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long u_long;

/* Last-error codes as WSAGetLastError returns them (the thread's errno value). */
#define WSAEWOULDBLOCK EWOULDBLOCK /* non-blocking call would have to wait */
#define WSAECONNRESET ECONNRESET   /* connection reset by the peer */
#define WSAECONNABORTED ECONNABORTED
#define WSAESHUTDOWN EPIPE         /* broken pipe: send after the connection's sending side closed */
#define WSAENOTSOCK EBADF          /* not an open descriptor */
#define WSAEINVAL EINVAL

#define SOCKET_ERROR (-1)
#define INVALID_SOCKET (-1)

/* shutdown directions */
#define SD_RECEIVE SHUT_RD
#define SD_SEND SHUT_WR
#define SD_BOTH SHUT_RDWR

/* ioctlsocket commands */
#ifndef FIONBIO
#define FIONBIO 0x5421
#endif

/* WSAStartup's record; only the version fields are filled. */
typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
} WSADATA;

#ifndef MAKEWORD
#define MAKEWORD(lo, hi) ((WORD)(((uint8_t)(lo)) | ((WORD)((uint8_t)(hi))) << 8))
#endif

/*
 * Starts the socket layer. Nothing needs starting on POSIX: fills _pData with the version asked
 * for and returns 0.
 */
int WSAStartup(WORD _u16Version, WSADATA *_pData);

/* Ends the socket layer; returns 0. */
int WSACleanup(void);

/* The calling thread's last socket error: the errno value of the last failed call. */
int WSAGetLastError(void);

/* Closes a socket descriptor. Returns 0, or SOCKET_ERROR with the reason in WSAGetLastError. */
int closesocket(int _s32Fd);

/*
 * FIONBIO: *_pu32Arg non-zero switches the socket to non-blocking mode, zero back to blocking.
 * Returns 0, or SOCKET_ERROR (unknown command, bad descriptor) with the reason in WSAGetLastError.
 */
int ioctlsocket(int _s32Fd, long _s32Cmd, u_long *_pu32Arg);

/*
 * Sends like send(2) but never raises SIGPIPE: a send on a connection that the peer has reset
 * or closed fails with WSAESHUTDOWN (broken pipe) or WSAECONNRESET instead.
 * Returns the count sent, or SOCKET_ERROR with the reason in WSAGetLastError.
 */
int ws_send(int _s32Fd, const void *_pData, int _s32Len, int _s32Flags);

/* Winsock's descriptor set: a count and up to WS_FD_SETSIZE descriptors, in insertion order. */
#define WS_FD_SETSIZE 64
typedef struct ws_fd_set {
    unsigned int fd_count;
    int fd_array[WS_FD_SETSIZE];
} ws_fd_set;

/* Empties the set. */
void WS_FD_ZERO(ws_fd_set *_pSet);

/* Adds the descriptor unless it is already there; a full set takes no more (returns 0), else 1. */
int WS_FD_SET(int _s32Fd, ws_fd_set *_pSet);

/* 1 when the descriptor is in the set, else 0. */
int WS_FD_ISSET(int _s32Fd, const ws_fd_set *_pSet);

/*
 * Winsock's select on poll(2): any descriptor number is allowed, and the sets hold at most
 * WS_FD_SETSIZE descriptors each. _s32Nfds is ignored, as on Winsock. On return each set holds
 * only its ready descriptors: readable (data, an orderly close or an error, so that recv reports
 * it) and writable. The timeout is rounded up to whole milliseconds; NULL waits without end.
 * Sets that are all empty or NULL just wait for the timeout and return 0.
 * Returns the number of ready set entries (a descriptor ready in two sets counts twice), 0 on
 * timeout, or SOCKET_ERROR with the reason in WSAGetLastError (WSAENOTSOCK for a descriptor that
 * is not open); on failure the sets are left unchanged.
 */
int ws_select(int _s32Nfds, ws_fd_set *_pRead, ws_fd_set *_pWrite, ws_fd_set *_pExcept,
              const struct timeval *_pTimeout);

#ifdef __cplusplus
}
#endif

#endif
