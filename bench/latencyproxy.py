#!/usr/bin/env python3
"""latencyproxy.py -- a loopback TCP relay that delays each direction by a fixed time.

  latencyproxy.py LISTEN_PORT TARGET_PORT DELAY_MS

Every connection to 127.0.0.1:LISTEN_PORT is relayed to 127.0.0.1:TARGET_PORT; bytes in
either direction are passed on DELAY_MS after they arrived (order kept), so a request and
its answer take 2 x DELAY_MS more, as over a distant link. Connection set-up is delayed
too (the upstream connection is opened DELAY_MS after the client's). Loopback only.
"""
import asyncio
import os
import signal
import sys


async def pump(reader, writer, delay):
    queue = asyncio.Queue()
    loop = asyncio.get_running_loop()

    async def forward():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                try:
                    writer.write_eof()
                except (OSError, RuntimeError):
                    pass
                return
            writer.write(data)
            await writer.drain()

    sender = asyncio.create_task(forward())
    try:
        while True:
            data = await reader.read(65536)
            queue.put_nowait((loop.time() + delay, data or None))
            if not data:
                break
        await sender
    except (ConnectionError, OSError):
        sender.cancel()
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def main(listen_port, target_port, delay):
    async def handle(client_reader, client_writer):
        await asyncio.sleep(delay)
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, up_writer, delay),
                             pump(up_reader, client_writer, delay),
                             return_exceptions=True)

    server = await asyncio.start_server(handle, "127.0.0.1", listen_port, backlog=256)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    # The benchmark ends the relay with SIGTERM; nothing is left to flush.
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]) / 1000.0))
