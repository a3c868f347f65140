"""A bare firefox-esr driven over WebDriver BiDi, for the benchmarks that compare `vek` with it:
the engine started headless on a profile of its own, a WebSocket client of the standard library's
sockets (one connection, text frames), commands sent at once and their answers matched by id."""
import base64
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time

LISTENING = re.compile(r"WebDriver BiDi listening on ws://127\.0\.0\.1:([0-9]+)")


class WebSocket:
    def __init__(self, port, path="/session"):
        self.sock = socket.create_connection(("127.0.0.1", port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the engine closed the connection during the handshake")
            head += chunk
        status, self.buffer = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in status.split(b"\r\n", 1)[0]:
            raise ConnectionError("handshake refused: %r" % status[:80])

    def send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        length = len(payload)
        if length < 126:
            header = struct.pack("!BB", 0x81, 0x80 | length)
        elif length < 65536:
            header = struct.pack("!BBH", 0x81, 0x80 | 126, length)
        else:
            header = struct.pack("!BBQ", 0x81, 0x80 | 127, length)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def _take(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("the engine closed the connection")
            self.buffer += chunk
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def receive(self):
        """The next text message (fragments joined); None when the engine closed."""
        parts = []
        while True:
            first, second = self._take(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._take(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._take(8))[0]
            mask = self._take(4) if second & 0x80 else None
            data = self._take(length)
            if mask:
                data = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
            opcode = first & 0x0F
            if opcode == 8:
                return None
            if opcode in (9, 10):
                continue  # the engine does not ping its clients; nothing to answer
            parts.append(data)
            if first & 0x80:
                return b"".join(parts).decode()

    def pending(self, timeout):
        return bool(self.buffer) or bool(select.select([self.sock], [], [], timeout)[0])

    def close(self):
        self.sock.close()


class BareEngine:
    """firefox-esr started headless with the remote protocol, with a session."""

    def __init__(self, program="/usr/bin/firefox-esr", start_bound=60.0):
        self.profile = tempfile.mkdtemp(prefix="bare-engine-")
        self.started = time.monotonic()
        self.process = subprocess.Popen([program, "--headless", "--no-remote", "--profile", self.profile,
                                         "--remote-debugging-port", "0"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        port = None
        end = time.monotonic() + start_bound
        while port is None and time.monotonic() < end:
            line = self.process.stderr.readline()
            if not line:
                break
            match = LISTENING.search(line.decode("utf-8", "replace"))
            if match:
                port = int(match.group(1))
        if port is None:
            self.stop()
            raise RuntimeError("firefox-esr did not start its remote protocol")
        # Its later lines must not fill the pipe and stop it.
        self.process.stderr.close()
        self.ws = WebSocket(port)
        self.next_id = 0
        self.answers = {}
        self.command("session.new", {"capabilities": {}})

    def send(self, method, params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        return self.next_id

    def _read_answer(self):
        """Reads the next message and keeps it when it answers a command."""
        message = self.ws.receive()
        if message is None:
            raise ConnectionError("the engine closed the connection")
        answer = json.loads(message)
        if "id" in answer:
            self.answers[answer["id"]] = answer

    def _result(self, command):
        answer = self.answers.pop(command)
        if answer.get("type") == "error":
            raise RuntimeError("%s: %s" % (answer.get("error"), answer.get("message")))
        return answer.get("result", {})

    def wait(self, ids):
        """The answers of the commands `ids` (in their order), as they arrive; raises on an error."""
        ids = list(ids)
        while any(i not in self.answers for i in ids):
            self._read_answer()
        return [self._result(i) for i in ids]

    def take_any(self, ids):
        """The id and answer of the first of `ids` to be answered."""
        while True:
            for i in ids:
                if i in self.answers:
                    return i, self._result(i)
            self._read_answer()

    def command(self, method, params):
        return self.wait([self.send(method, params)])[0]

    def stop(self):
        try:
            self.process.terminate()
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
