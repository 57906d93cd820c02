"""A TCP proxy between one station and the database, that a test cuts:
with FIN (every connection closed, new ones refused) or without (the
connections kept open and nothing passed, as a pulled cable leaves them),
and then mends."""
import select
import socket
import threading


class TcpProxy:
    def __init__(self, target_port):
        self.target = ("127.0.0.1", target_port)
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.pairs, self.lock = [], threading.Lock()
        self.state = "open"  # open, closed (FIN and refuse) or silent (pass nothing)
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while self.running:
            # A silent proxy reads nothing: what comes waits in the sockets.
            with self.lock:
                passing = [s for pair in self.pairs for s in pair] if self.state == "open" else []
            readable = [self.listener] + [s for s in passing if s.fileno() >= 0]
            try:
                ready, _, _ = select.select(readable, [], [], 0.05)
            except (OSError, ValueError):
                continue  # a socket that cut or mend closed meanwhile: look again
            for s in ready:
                if s is self.listener:
                    self.accept()
                elif self.state == "open":
                    self.forward(s)

    def accept(self):
        client, _ = self.listener.accept()
        if self.state == "closed":
            client.close()
            return
        server = socket.create_connection(self.target)
        with self.lock:
            self.pairs.append((client, server))

    def forward(self, s):
        with self.lock:
            pair = next((p for p in self.pairs if s in p), None)
        if pair is None:
            return
        other = pair[1] if s is pair[0] else pair[0]
        try:
            data = s.recv(65536)
            if data:
                other.sendall(data)
                return
        except OSError:
            pass
        self.drop(pair)

    def drop(self, pair):
        with self.lock:
            if pair in self.pairs:
                self.pairs.remove(pair)
        for s in pair:
            s.close()

    def cut(self, fin):
        self.state = "closed" if fin else "silent"
        if fin:
            for pair in list(self.pairs):
                self.drop(pair)

    def mend(self):
        # A silent connection's peers have given it up by now: it goes.
        for pair in list(self.pairs):
            self.drop(pair)
        self.state = "open"

    def close(self):
        self.running = False
        self.thread.join()
        for pair in list(self.pairs):
            self.drop(pair)
        self.listener.close()
