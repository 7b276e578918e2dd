"""A display as a remote one looks to the program, for the measuring tools:
an Xvfb reached over TCP with no MIT-SHM (so every image goes through the
socket, as over `ssh -X`), and a proxy between the program and that server
that counts the bytes each way and may hold the link to a given rate.

Everything is on 127.0.0.1 and the server takes only clients with its cookie.
"""
import os
import socket
import threading
import time

import xharness

X_TCP_PORT = 6000  # display N listens on X_TCP_PORT + N
FAMILY_LOCAL = 256
FAMILY_WILD = 65535


def write_cookie(path, cookie):
    """An Xauthority file whose one MIT-MAGIC-COOKIE-1 serves every display
    number: xcb looks a connection to 127.0.0.1 up as the local host (by host
    name), as python-xlib does; the wild entry is for any other client."""
    def field(value):
        return len(value).to_bytes(2, "big") + value

    name, host = b"MIT-MAGIC-COOKIE-1", socket.gethostname().encode()
    with open(path, "wb") as f:
        for family, address in ((FAMILY_LOCAL, host), (FAMILY_WILD, b"")):
            f.write(family.to_bytes(2, "big") + field(address) + field(b"") + field(name) + field(cookie))


def tcp_xvfb(size, folder):
    """An Xvfb listening on TCP as well as on its local socket, without the
    MIT-SHM extension, and needing the cookie in its Xauthority file
    (folder/Xauthority, in .auth). This process's one connection
    (.x) goes through the local socket, so that looking at the screen is
    not counted as the program's traffic."""
    auth = os.path.join(folder, "Xauthority")
    write_cookie(auth, os.urandom(16))
    return xharness.Xvfb(size, args=("-listen", "tcp", "-extension", "MIT-SHM"), auth=auth)


class CountingProxy:
    """Listens on 127.0.0.1 at the first free display number from FIRST_NUMBER
    on and forwards every connection to server_port, counting the bytes each
    way. rate (bytes per second, each way and connection) holds the link to
    that speed. After lifetime seconds it closes every socket by itself."""

    FIRST_NUMBER = 100

    def __init__(self, server_port, lifetime, rate=None):
        self.server_port = server_port
        self.rate = rate
        self.lock = threading.Lock()
        self.to_server = 0
        self.to_client = 0
        self.sockets = []
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        for number in range(self.FIRST_NUMBER, self.FIRST_NUMBER + 200):
            try:
                self.listener.bind(("127.0.0.1", X_TCP_PORT + number))
                break
            except OSError:
                continue
        else:
            raise RuntimeError("no free port for the proxy")
        self.listener.listen(8)
        self.display = "127.0.0.1:%d" % number
        threading.Thread(target=self._accept, daemon=True).start()
        self.timer = threading.Timer(lifetime, self.close)
        self.timer.daemon = True
        self.timer.start()

    def counts(self):
        """(bytes to the server, bytes to the client) so far."""
        with self.lock:
            return self.to_server, self.to_client

    def close(self):
        self.timer.cancel()
        with self.lock:
            sockets, self.sockets = [self.listener] + self.sockets, []
        for s in sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
                server = socket.create_connection(("127.0.0.1", self.server_port))
            except OSError:
                return  # closed
            with self.lock:
                self.sockets += [client, server]
            threading.Thread(target=self._pump, args=(client, server, "to_server"), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, "to_client"), daemon=True).start()

    def _pump(self, source, sink, counter):
        free_at = time.monotonic()  # when the held link may send again
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if self.rate:
                    free_at = max(free_at, time.monotonic()) + len(data) / self.rate
                    time.sleep(max(0.0, free_at - time.monotonic()))
                sink.sendall(data)
                with self.lock:
                    setattr(self, counter, getattr(self, counter) + len(data))
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass
