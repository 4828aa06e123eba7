#!/usr/bin/env python3
"""A TCP relay that adds a round-trip time, as a user's network would.

Usage: rtt_relay.py --target PORT --rtt-ms N --count-file FILE

Listens on a free port of 127.0.0.1, prints "READY <port>" once it does, and
passes every connection on to 127.0.0.1:PORT, holding each piece of data for
half the round-trip time in each direction (order kept, no bandwidth limit).
Each accepted connection appends a line to FILE, so its lines count the
connections a client opened.
"""

import argparse
import asyncio
import socket
import time


async def pipe(reader, writer, delay):
    """Copies reader to writer, each piece `delay` seconds after it came."""
    queue = asyncio.Queue()

    async def pump():
        while True:
            data = await reader.read(65536)
            queue.put_nowait((time.monotonic() + delay, data))
            if not data:
                return

    pumping = asyncio.ensure_future(pump())
    try:
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        pumping.cancel()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass


def no_delay(writer):
    """Each piece goes out as it is written, as the ends themselves send it."""
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def serve(args):
    delay = args.rtt_ms / 2000.0

    async def relay(client_reader, client_writer):
        with open(args.count_file, "a") as count:
            count.write("connection\n")
        await asyncio.sleep(delay)  # the SYN's way there
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", args.target)
        except OSError:
            client_writer.close()
            return
        await asyncio.sleep(delay)  # the SYN-ACK's way back
        no_delay(client_writer)
        no_delay(server_writer)
        await asyncio.gather(pipe(client_reader, server_writer, delay),
                             pipe(server_reader, client_writer, delay),
                             return_exceptions=True)
        for writer in (client_writer, server_writer):
            writer.close()

    server = await asyncio.start_server(relay, "127.0.0.1", 0)
    print(f"READY {server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--rtt-ms", type=float, default=0)
    parser.add_argument("--count-file", required=True)
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
