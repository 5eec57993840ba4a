#!/usr/bin/env python3
"""Relay of an 8 MB capture through a built bridge program, timed as its client sees it.

Usage: relay_program.py <rounds> <bridge command...>
The command may be a wrapper such as build-windows/wine-run with the .exe after it.
The extension is played here, answering each call with one answer prepared in
advance, so only the bridge's own work is timed. Prints the median wall time of
one capture_viewport call, request written to result line read, and the last
result line's size and hash (the same for every build given the same rounds).
"""
import base64
import hashlib
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CAPTURE_BYTES = 6 << 20  # 8 MiB once in base64


def read_line(fd, buffer):
    scanned = 0
    while True:
        at = buffer.find(b"\n", scanned)
        if at >= 0:
            line = bytes(buffer[:at])
            del buffer[: at + 1]
            return line
        scanned = len(buffer)
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            raise SystemExit("the bridge closed its output")
        buffer += chunk


def serve_extension(folder):
    """Listens on loopback and answers every capture_viewport call alike."""
    image = base64.b64encode(bytes((i * 2654435761 >> 13) & 255 for i in range(CAPTURE_BYTES))).decode()
    result = json.dumps({"mime_type": "image/jpeg", "width": 1024, "height": 768, "view": "front", "data_base64": image})
    rest = (',"ok":true,"result":' + result + "}\n").encode()
    listener = socket.create_server(("127.0.0.1", 0))
    with open(os.path.join(folder, "sketchup.json"), "w") as f:
        json.dump({"port": listener.getsockname()[1], "token": "bench", "pid": os.getpid(), "sketchup_version": "24"}, f)

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:  # closed: the run is over
                return
            with conn:
                request = b""
                while not request.endswith(b"\n"):
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    request += chunk
                if request:
                    conn.sendall(b'{"id":%d' % json.loads(request)["id"])
                    conn.sendall(rest)

    server = threading.Thread(target=serve)
    server.start()
    return listener, server


def main():
    rounds, command = int(sys.argv[1]), sys.argv[2:]
    with tempfile.TemporaryDirectory() as folder:
        listener, server = serve_extension(folder)
        env = dict(os.environ)
        # Under Wine the folder is reached through drive Z:.
        env["OSKEL_MODEL_DIR"] = ("Z:" + folder.replace("/", "\\")) if "wine" in command[0] else folder
        bridge = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
        out, buffer = bridge.stdout.fileno(), bytearray()

        def send(message):
            bridge.stdin.write((json.dumps(message) + "\n").encode())
            bridge.stdin.flush()

        send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
              "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}})
        read_line(out, buffer)
        send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        times, digest = [], ""
        for i in range(rounds + 1):
            start = time.perf_counter()
            send({"jsonrpc": "2.0", "id": i + 1, "method": "tools/call",
                  "params": {"name": "capture_viewport", "arguments": {"view": "front"}}})
            line = read_line(out, buffer)
            if i > 0:  # the first call warms the link's buffers up
                times.append(time.perf_counter() - start)
            size, digest = len(line), hashlib.sha256(line).hexdigest()[:16]
            if b'"isError":false' not in line[-40:]:
                raise SystemExit("capture failed: " + line[:300].decode(errors="replace"))
        bridge.stdin.close()
        bridge.wait()
        listener.shutdown(socket.SHUT_RDWR)
        listener.close()
        server.join()
    print(f"median {statistics.median(times) * 1e3:.1f} ms over {rounds} calls "
          f"(min {min(times) * 1e3:.1f}, max {max(times) * 1e3:.1f}), result line {size} bytes, sha256 {digest}")


if __name__ == "__main__":
    main()
