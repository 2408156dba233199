#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An HTTP proxy between Kestrin and a CalDAV server that injects faults on request.

    faultproxy.py UPSTREAM_PORT

Listens on a free port of 127.0.0.1 and prints it ("port N") once it listens. Requests go on
to 127.0.0.1:UPSTREAM_PORT, except those below /__proxy/, which steer it:

    POST /__proxy/fault   {"method": "PUT", "path": "", "action": "...", "count": 1}
    POST /__proxy/clear   forget the faults not yet used
    GET  /__proxy/log     the requests seen, as [{"method", "path", "status", "fault"}]

Actions, for the next count requests whose method (or "*") and path (a part of it) match:
    status:N        answer N without passing the request on
    after:N         pass it on, then answer N in place of the server's answer
    timeout         hold the request without an answer until the client gives up
    hold            hold the request until POST /__proxy/release, then pass it on
    cut-before      close the connection without passing the request on
    cut-after       pass it on, then close the connection without an answer
"""

import asyncio
import json
import sys

REASONS = {200: "OK", 207: "Multi-Status", 404: "Not Found", 412: "Precondition Failed",
           500: "Internal Server Error", 502: "Bad Gateway", 503: "Service Unavailable"}


class Proxy:
    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.faults = []
        self.log = []
        self.released = asyncio.Event()

    def take_fault(self, method, path):
        for fault in self.faults:
            if fault["count"] <= 0:
                continue
            if fault["method"] not in ("*", method):
                continue
            if fault.get("path") and fault["path"] not in path:
                continue
            fault["count"] -= 1
            return fault["action"]
        return None


async def read_message(reader, request):
    """Reads a request or an answer: its first line, headers and body."""
    first = await reader.readline()
    if not first:
        return None
    headers = []
    while True:
        line = await reader.readline()
        if not line or line in (b"\r\n", b"\n"):
            break
        name, _, value = line.decode("latin-1").partition(":")
        headers.append((name.strip(), value.strip()))
    lower = {n.lower(): v for n, v in headers}
    body = b""
    if "chunked" in lower.get("transfer-encoding", "").lower():
        while True:
            size = int((await reader.readline()).split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while (await reader.readline()) not in (b"\r\n", b"\n", b""):
                    pass
                break
            body += await reader.readexactly(size)
            await reader.readline()
        headers = [(n, v) for n, v in headers if n.lower() != "transfer-encoding"]
    elif "content-length" in lower:
        body = await reader.readexactly(int(lower["content-length"]))
    elif not request:
        status = int(first.split()[1])
        if status >= 200 and status not in (204, 304):
            body = await reader.read()
    return first.decode("latin-1").rstrip("\r\n"), headers, body


def message_bytes(first, headers, body, close):
    out = [first]
    for name, value in headers:
        if name.lower() in ("content-length", "connection", "keep-alive"):
            continue
        out.append(f"{name}: {value}")
    out.append(f"Content-Length: {len(body)}")
    out.append("Connection: close" if close else "Connection: keep-alive")
    return ("\r\n".join(out) + "\r\n\r\n").encode("latin-1") + body


def answer(status, body=b"", content_type="text/plain"):
    first = f"HTTP/1.1 {status} {REASONS.get(status, 'Fault')}"
    return first, [("Content-Type", content_type)], body


async def forward(proxy, first, headers, body):
    reader, writer = await asyncio.open_connection("127.0.0.1", proxy.upstream_port)
    try:
        writer.write(message_bytes(first, headers, body, close=True))
        await writer.drain()
        return await read_message(reader, request=False)
    finally:
        writer.close()


async def control(proxy, method, path, body):
    if path == "/__proxy/fault" and method == "POST":
        fault = json.loads(body or b"{}")
        fault.setdefault("method", "*")
        fault.setdefault("count", 1)
        proxy.faults.append(fault)
        return answer(200, b"ok")
    if path == "/__proxy/release" and method == "POST":
        proxy.released.set()
        return answer(200, b"ok")
    if path == "/__proxy/clear" and method == "POST":
        proxy.faults.clear()
        proxy.log.clear()
        return answer(200, b"ok")
    if path == "/__proxy/log":
        return answer(200, json.dumps(proxy.log).encode(), "application/json")
    return answer(404)


async def serve(proxy, reader, writer):
    try:
        while True:
            message = await read_message(reader, request=True)
            if message is None:
                break
            first, headers, body = message
            method, path = first.split()[0], first.split()[1]
            close = any(n.lower() == "connection" and v.lower() == "close" for n, v in headers)
            if path.startswith("/__proxy/"):
                writer.write(message_bytes(*await control(proxy, method, path, body), close))
                await writer.drain()
                continue
            action = proxy.take_fault(method, path)
            entry = {"method": method, "path": path, "status": 0, "fault": action}
            proxy.log.append(entry)
            if action == "timeout":
                await reader.read()  # until the client closes
                break
            if action == "cut-before":
                break
            if action == "hold":
                proxy.released.clear()
                await proxy.released.wait()
            if action and action.startswith("status:"):
                reply = answer(int(action.split(":")[1]))
            else:
                try:
                    reply = await forward(proxy, first, headers, body)
                except OSError:
                    break  # the server is down: so is the connection
                if reply is None:
                    break
                if action == "cut-after":
                    entry["status"] = int(reply[0].split()[1])
                    break
                if action and action.startswith("after:"):
                    reply = answer(int(action.split(":")[1]))
            entry["status"] = int(reply[0].split()[1])
            writer.write(message_bytes(*reply, close))
            await writer.drain()
            if close:
                break
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


async def main():
    proxy = Proxy(int(sys.argv[1]))
    server = await asyncio.start_server(lambda r, w: serve(proxy, r, w), "127.0.0.1", 0)
    print("port", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
