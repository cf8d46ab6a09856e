"""A WebSocket client for the push tests: connects, says READY, prints each received message.

Usage: push_client.py PORT COUNT deflate|plain [ORIGIN]
Each message is printed as one line: a text as JSON (a string), binary data as "BINARY " and its
bytes in hex; then the client closes. With COUNT 0 the client waits for the server to close
instead and prints "CLOSED <status> <reason>" of the server's CLOSE frame. Exits 1 on error.
"""
import asyncio
import json
import sys

import websockets


async def main():
    port, count, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    origin = sys.argv[4] if len(sys.argv) > 4 else None
    async with websockets.connect(
        f"ws://127.0.0.1:{port}/push",
        compression="deflate" if mode == "deflate" else None,
        origin=origin,
        ping_interval=None,
        close_timeout=1,
        max_size=None,
    ) as ws:
        extensions = [type(e).__name__ for e in ws.extensions]
        print("READY " + ",".join(extensions), flush=True)
        if count == 0:
            try:
                await asyncio.wait_for(ws.recv(), timeout=20)
                print("MESSAGE", flush=True)
            except websockets.ConnectionClosed as e:
                print(f"CLOSED {e.rcvd.code if e.rcvd else None} {e.rcvd.reason if e.rcvd else ''}", flush=True)
            return
        for _ in range(count):
            message = await asyncio.wait_for(ws.recv(), timeout=20)
            if isinstance(message, bytes):
                print("BINARY " + message.hex(), flush=True)
            else:
                print(json.dumps(message), flush=True)


try:
    asyncio.run(main())
except Exception as e:  # reported to the test through the exit code and stderr
    print("ERROR " + repr(e), file=sys.stderr, flush=True)
    sys.exit(1)
