/*
 * Winsock names on POSIX sockets. See winsock.h.
 */
#include "platform/winsock/winsock.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

int WSAStartup(WORD _u16Version, WSADATA *_pData)
{
    if (_pData != NULL) {
        _pData->wVersion = _u16Version;
        _pData->wHighVersion = _u16Version;
    }
    return 0;
}

int WSACleanup(void)
{
    return 0;
}

int WSAGetLastError(void)
{
    return errno;
}

int closesocket(int _s32Fd)
{
    return close(_s32Fd) == 0 ? 0 : SOCKET_ERROR;
}

int ioctlsocket(int _s32Fd, long _s32Cmd, u_long *_pu32Arg)
{
    int s32Flags;

    if (_s32Cmd != FIONBIO || _pu32Arg == NULL) {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    s32Flags = fcntl(_s32Fd, F_GETFL, 0);
    if (s32Flags < 0)
        return SOCKET_ERROR;
    s32Flags = *_pu32Arg != 0 ? (s32Flags | O_NONBLOCK) : (s32Flags & ~O_NONBLOCK);
    return fcntl(_s32Fd, F_SETFL, s32Flags) == 0 ? 0 : SOCKET_ERROR;
}

int ws_send(int _s32Fd, const void *_pData, int _s32Len, int _s32Flags)
{
    ssize_t n;

    if (_s32Len < 0) {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    do {
        n = send(_s32Fd, _pData, (size_t)_s32Len, _s32Flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? SOCKET_ERROR : (int)n;
}

void WS_FD_ZERO(ws_fd_set *_pSet)
{
    _pSet->fd_count = 0;
}

int WS_FD_ISSET(int _s32Fd, const ws_fd_set *_pSet)
{
    unsigned int i;

    for (i = 0; i < _pSet->fd_count; i++) {
        if (_pSet->fd_array[i] == _s32Fd)
            return 1;
    }
    return 0;
}

int WS_FD_SET(int _s32Fd, ws_fd_set *_pSet)
{
    if (WS_FD_ISSET(_s32Fd, _pSet))
        return 1;
    if (_pSet->fd_count >= WS_FD_SETSIZE)
        return 0;
    _pSet->fd_array[_pSet->fd_count++] = _s32Fd;
    return 1;
}

/* Index of the descriptor's entry in the poll array, adding one when it is new. */
static int _PollIndex(struct pollfd *_pastFds, int *_ps32Count, int _s32Fd)
{
    int i;

    for (i = 0; i < *_ps32Count; i++) {
        if (_pastFds[i].fd == _s32Fd)
            return i;
    }
    _pastFds[i].fd = _s32Fd;
    _pastFds[i].events = 0;
    _pastFds[i].revents = 0;
    (*_ps32Count)++;
    return i;
}

static void _AddSet(struct pollfd *_pastFds, int *_ps32Count, const ws_fd_set *_pSet, short _s16Events)
{
    unsigned int i;

    if (_pSet == NULL)
        return;
    for (i = 0; i < _pSet->fd_count && i < WS_FD_SETSIZE; i++)
        _pastFds[_PollIndex(_pastFds, _ps32Count, _pSet->fd_array[i])].events |= _s16Events;
}

/* Keeps in the set only the descriptors whose poll result has one of _s16Ready; returns how many. */
static int _KeepReady(const struct pollfd *_pastFds, int _s32Count, ws_fd_set *_pSet, short _s16Ready)
{
    unsigned int i, u32Kept = 0;
    int j;

    if (_pSet == NULL)
        return 0;
    for (i = 0; i < _pSet->fd_count && i < WS_FD_SETSIZE; i++) {
        for (j = 0; j < _s32Count; j++) {
            if (_pastFds[j].fd == _pSet->fd_array[i]) {
                if (_pastFds[j].revents & _s16Ready)
                    _pSet->fd_array[u32Kept++] = _pSet->fd_array[i];
                break;
            }
        }
    }
    _pSet->fd_count = u32Kept;
    return (int)u32Kept;
}

static int _TimeoutMs(const struct timeval *_pTimeout)
{
    long long s64Ms;

    if (_pTimeout == NULL)
        return -1;
    if (_pTimeout->tv_sec < 0 || _pTimeout->tv_usec < 0)
        return 0;
    s64Ms = (long long)_pTimeout->tv_sec * 1000 + (_pTimeout->tv_usec + 999) / 1000;
    return s64Ms > INT_MAX ? INT_MAX : (int)s64Ms;
}

int ws_select(int _s32Nfds, ws_fd_set *_pRead, ws_fd_set *_pWrite, ws_fd_set *_pExcept,
              const struct timeval *_pTimeout)
{
    struct pollfd astFds[3 * WS_FD_SETSIZE];
    int s32Count = 0, s32Ret, i;

    (void)_s32Nfds;
    _AddSet(astFds, &s32Count, _pRead, POLLIN);
    _AddSet(astFds, &s32Count, _pWrite, POLLOUT);
    _AddSet(astFds, &s32Count, _pExcept, POLLPRI);
    s32Ret = poll(astFds, (nfds_t)s32Count, _TimeoutMs(_pTimeout));
    if (s32Ret < 0 && errno == EINTR)
        s32Ret = 0; /* a signal ends the wait early, as a timeout does */
    if (s32Ret < 0)
        return SOCKET_ERROR;
    for (i = 0; i < s32Count; i++) {
        if (astFds[i].revents & POLLNVAL) {
            errno = WSAENOTSOCK;
            return SOCKET_ERROR;
        }
    }
    if (s32Ret == 0) {
        if (_pRead != NULL) _pRead->fd_count = 0;
        if (_pWrite != NULL) _pWrite->fd_count = 0;
        if (_pExcept != NULL) _pExcept->fd_count = 0;
        return 0;
    }
    s32Ret = _KeepReady(astFds, s32Count, _pRead, POLLIN | POLLHUP | POLLERR);
    s32Ret += _KeepReady(astFds, s32Count, _pWrite, POLLOUT | POLLERR | POLLHUP);
    s32Ret += _KeepReady(astFds, s32Count, _pExcept, POLLPRI);
    return s32Ret;
}
