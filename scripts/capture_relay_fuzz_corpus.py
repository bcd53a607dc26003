#!/usr/bin/python3
"""Captures the seed corpus of the relay's fuzz targets from real exchanges on loopback: curl as
the browser, microsocks with a login and tinyproxy with BasicAuth as the proxies, through a
forwarder that records what each side sent, message by message.
Usage: capture_relay_fuzz_corpus.py tests/relay/fuzz_corpus (its fuzz_* folders are filled)."""

import contextlib, http.server, pathlib, socket, subprocess, sys, tempfile, threading, time

USER, PASSWORD = "persona", "s3cret-pw"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    for _ in range(100):
        with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", port), 1):
            return
        time.sleep(0.05)
    raise SystemExit("nothing listens on %d" % port)


class Recorder:
    """Forwards one connection at a time to PORT and keeps each side's chunks in order."""

    def __init__(self, port):
        self.port, self.sides = port, None
        self.listener = socket.create_server(("127.0.0.1", 0))
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            client, _ = self.listener.accept()
            proxy = socket.create_connection(("127.0.0.1", self.port))
            self.sides = {"client": [], "proxy": []}
            for a, b, name in ((client, proxy, "client"), (proxy, client, "proxy")):
                threading.Thread(target=self.copy, args=(a, b, self.sides[name]), daemon=True).start()

    @staticmethod
    def copy(a, b, chunks):
        with contextlib.suppress(OSError):
            while data := a.recv(65536):
                chunks.append(data)
                b.sendall(data)
        with contextlib.suppress(OSError):
            b.shutdown(socket.SHUT_WR)

    def exchange(self, *curl):
        self.sides = None
        subprocess.run(["curl", "-s", "-o", "/dev/null", "--max-time", "3", *curl], env={})
        time.sleep(0.2)
        return self.sides


def main(corpus):
    corpus = pathlib.Path(corpus)
    saved = {}

    def keep(target, name, data):
        folder = corpus / target
        folder.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
        saved[target] = saved.get(target, 0) + 1

    class Hello(http.server.BaseHTTPRequestHandler):  # the origin: one short page
        def do_GET(self):
            self.send_response(200), self.send_header("Content-Length", "6"), self.end_headers()
            self.wfile.write(b"hello\n")

        def log_message(self, *args):
            pass
    origin = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hello)
    threading.Thread(target=origin.serve_forever, daemon=True).start()
    here, closed = origin.server_address[1], free_port()
    socks_port, http_port = free_port(), free_port()
    with tempfile.TemporaryDirectory() as work:
        conf = pathlib.Path(work, "tinyproxy.conf")
        conf.write_text("Port %d\nListen 127.0.0.1\nUser nobody\nGroup nogroup\nMaxClients 8\n"
                        "LogLevel Critical\nBasicAuth %s %s\n" % (http_port, USER, PASSWORD))
        servers = [subprocess.Popen(["microsocks", "-i", "127.0.0.1", "-p", str(socks_port), "-u", USER,
                                     "-P", PASSWORD], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
                   subprocess.Popen(["tinyproxy", "-d", "-c", str(conf)], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)]
        try:
            listening(socks_port), listening(http_port)
            socks, web = Recorder(socks_port), Recorder(http_port)
            login = "%s:%s" % (USER, PASSWORD)
            # SOCKS5: the greeting, login and request as curl sends them; microsocks' method
            # choice, login answer and connect reply (with the tunnel's first bytes after it).
            for name, args in (("name", ["--socks5-hostname", "127.0.0.1:%d" % socks.listener.getsockname()[1],
                                         "-U", login, "http://localhost:%d/" % here]),
                               ("ipv4", ["--socks5", "127.0.0.1:%d" % socks.listener.getsockname()[1],
                                         "-U", login, "http://127.0.0.1:%d/" % here]),
                               ("refused-target", ["--socks5-hostname", "127.0.0.1:%d" % socks.listener.getsockname()[1],
                                                   "-U", login, "http://localhost:%d/" % closed]),
                               ("wrong-login", ["--socks5-hostname", "127.0.0.1:%d" % socks.listener.getsockname()[1],
                                                "-U", USER + ":wrong", "http://localhost:%d/" % here]),
                               ("no-login", ["--socks5-hostname", "127.0.0.1:%d" % socks.listener.getsockname()[1],
                                             "http://localhost:%d/" % here])):
                sides = socks.exchange(*args)
                client, proxy = sides["client"], sides["proxy"]
                keep("fuzz_socks5_greeting", name, client[0])
                keep("fuzz_socks5_method_choice", name, proxy[0])
                if len(proxy) > 1:
                    keep("fuzz_socks5_login_answer", name, proxy[1])
                if len(client) > 2:
                    keep("fuzz_socks5_request", name, b"".join(client[2:]))
                if len(proxy) > 2:
                    keep("fuzz_socks5_connect_reply", name, b"".join(proxy[2:])[:600])
            # HTTP CONNECT through tinyproxy: its answer heads, with what follows them.
            for name, args in (("established", ["-p", "-x", "http://%s@127.0.0.1:%d" % (login, web.listener.getsockname()[1]),
                                                "http://localhost:%d/" % here]),
                               ("wrong-login", ["-p", "-x", "http://%s:wrong@127.0.0.1:%d" % (USER, web.listener.getsockname()[1]),
                                                "http://localhost:%d/" % here]),
                               ("no-login", ["-p", "-x", "http://127.0.0.1:%d" % web.listener.getsockname()[1],
                                             "http://localhost:%d/" % here]),
                               ("refused-target", ["-p", "-x", "http://%s@127.0.0.1:%d" % (login, web.listener.getsockname()[1]),
                                                   "http://localhost:%d/" % closed])):
                keep("fuzz_http_connect_answer", name, b"".join(web.exchange(*args)["proxy"])[:4096])
        finally:
            for server in servers:
                server.kill()
    print(saved)


if __name__ == "__main__":
    main(sys.argv[1])
