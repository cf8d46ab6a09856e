// The function types through which the server library calls its users.
#ifndef NET_CALLBACKS_H
#define NET_CALLBACKS_H

#include <cstddef>
#include <functional>
#include <memory>

#include "net/Timestamp.h"

namespace net {

class Buffer;
class EventLoop;
class TcpConnection;

using TcpConnectionPtr = std::shared_ptr<TcpConnection>;

// A queued call for a loop's thread.
using Functor = std::function<void()>;

// Called when a connection comes up and when it goes down (TcpConnection::connected tells which).
using ConnectionCallback = std::function<void(const TcpConnectionPtr&)>;
// Called after each read that brought bytes; consume what can be used, the rest waits.
using MessageCallback = std::function<void(const TcpConnectionPtr&, Buffer* input, Timestamp pollTime)>;
// Queued each time all output has been handed to the socket.
using WriteCompleteCallback = std::function<void(const TcpConnectionPtr&)>;
// Queued when the output buffer crosses the high-water mark from below; the bytes now waiting.
using HighWaterCallback = std::function<void(const TcpConnectionPtr&, size_t)>;
// The owner's hook, called last when a connection closes.
using CloseCallback = std::function<void(const TcpConnectionPtr&)>;
// Called on a new loop thread with its loop before the loop runs.
using ThreadInitCallback = std::function<void(EventLoop*)>;

// The server's default connection callback: one DEBUG line "local -> peer is UP/DOWN".
void logConnectionChange(const TcpConnectionPtr& conn);
// The server's default message callback: drops every readable byte.
void discardMessage(const TcpConnectionPtr& conn, Buffer* buffer, Timestamp time);

}  // namespace net

#endif
