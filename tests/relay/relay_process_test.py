#!/usr/bin/python3
"""The relay as whole processes: the built LAUNCHER with QUILLON_ENGINE_KIND=chromium and the
RECORDING engine, in with_test_network.sh's network (microsocks with a login on its auth port,
connecting out from 127.0.0.2, and a closed port), and a scripted SOCKS5 proxy of this test."""

import contextlib, ctypes, json, os, pathlib, platform, signal, socket, socketserver, struct
import subprocess, sys, tempfile, threading, time

LAUNCHER, ENGINE = sys.argv[1], sys.argv[2]
USER, PASSWORD = os.environ["QUILLON_TEST_PROXY_USER"], os.environ["QUILLON_TEST_PROXY_PASSWORD"]
AUTH_PORT, CLOSED_PORT = os.environ["QUILLON_TEST_AUTH_PROXY_PORT"], os.environ["QUILLON_TEST_CLOSED_PORT"]
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
SLEEPER = [sys.executable, "-c", "import time; time.sleep(60)"]
PEERS = []  # who came to the origin


def as_nobody(code):
    """Python code run as the user nobody (as root; an ordinary user's namespace maps no other)."""
    return subprocess.run(NOBODY + [sys.executable, "-c", code], cwd="/", capture_output=True,
                          text=True, timeout=10)


def wait_for(test, what, seconds=10):
    for _ in range(seconds * 20):
        if value := test():
            return value
        time.sleep(0.05)
    raise AssertionError("gave up waiting for " + what)


def exact(sock, size):
    data = b""
    while len(data) < size and (chunk := sock.recv(size - len(data))):
        data += chunk
    return data


class Server(socketserver.ThreadingTCPServer):
    daemon_threads, allow_reuse_address, request_queue_size = True, True, 1024


def serve(handle):
    """A loopback server calling handle(socket, peer address) per connection: its port."""
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            with contextlib.suppress(OSError):  # the faults below hang up on it
                handle(self.request, self.client_address[0])
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def echo(s, peer):  # the origin
    PEERS.append(peer)
    while data := s.recv(65536):
        s.sendall(data)


class Script:  # the scripted proxy's port, what it saw, and how it behaves
    port, requests, mode, held, release = 0, [], "echo", threading.Event(), threading.Event()


def scripted_proxy(s, _):
    """A SOCKS5 proxy that answers the login with version byte 5 and speaks first, in the segment
    of its reply; it may hold its reply, close mid-stream or stop reading."""
    exact(s, 3), s.sendall(b"\x05\x02")
    login = exact(s, 2)
    login += exact(s, login[1] + 1)
    login += exact(s, login[-1])
    s.sendall(b"\x05\x00")
    head = exact(s, 5)
    Script.requests.append((login, head + exact(s, {1: 5, 3: head[4] + 2, 4: 17}[head[3]])))
    if Script.mode == "hold-reply":  # until the test lets it answer
        Script.held.set(), Script.release.wait(10)
    s.sendall(b"\x05\x00\x00\x01" + bytes(6) + b"hi")
    if Script.mode == "close-mid":
        return s.sendall(bytes(300000))
    if Script.mode == "no-read":
        time.sleep(3)
    while data := s.recv(65536):
        s.sendall(data)


def socks_connect(port, target):
    """A browser's SOCKS5 CONNECT through the relay: the socket and the reply code."""
    s = socket.create_connection(("127.0.0.1", port), 10)
    s.sendall(b"\x05\x01\x00")
    if exact(s, 2) != b"\x05\x00":
        return s, None
    s.sendall(b"\x05\x01\x00" + target)
    reply = exact(s, 10)
    return s, reply[1] if len(reply) == 10 else None


def name_target(host, port):
    return b"\x03" + bytes([len(host)]) + host.encode() + port.to_bytes(2, "big")


def relay_pid(port):
    """The process that holds the listening socket on 127.0.0.1:PORT."""
    rows = [r.split() for r in pathlib.Path("/proc/net/tcp").read_text().splitlines()[1:]]
    inode = next((r[9] for r in rows if r[1] == "0100007F:%04X" % port and r[3] == "0A"), None)
    for fd in pathlib.Path("/proc").glob("[0-9]*/fd/*"):
        with contextlib.suppress(OSError):
            if os.readlink(fd) == "socket:[%s]" % inode:
                return int(fd.parent.parent.name)


def descriptors(pid):
    return sorted(os.listdir("/proc/%d/fd" % pid), key=int)


def start(work, proxy, linger="0", wrapper=(), preexec=None):
    """One launch on WORK's profile (through WRAPPER, with PREEXEC run in its process before the
    exec): its status, its output, and the engine's record (KEY: [values]) if one started."""
    profile, record = pathlib.Path(work, "profile"), pathlib.Path(work, "record")
    profile.mkdir(exist_ok=True)
    (profile / "command-line.json").write_text(json.dumps({"proxy-server": proxy}))
    record.unlink(missing_ok=True)
    env = dict({k: v for k, v in os.environ.items() if PASSWORD not in v}, QUILLON_ENGINE_BIN=ENGINE,
               QUILLON_ENGINE_KIND="chromium", QUILLON_TEST_RECORD=str(record), QUILLON_TEST_LINGER=linger)
    with open(pathlib.Path(work, "out"), "w+") as out:  # a file: the engine holds it
        status = subprocess.run([*wrapper, LAUNCHER, "--user-data-dir=%s" % profile], stdin=subprocess.DEVNULL,
                                stdout=out, stderr=out, env=env, timeout=10, preexec_fn=preexec).returncode
        output = (out.seek(0), out.read())[1]
    seen, items = {}, []
    if status == 0:
        items = wait_for(lambda: record.exists() and record.read_bytes().split(b"\0")[:-1], "record")
    for item in items:
        key, _, value = item.decode(errors="replace").partition(" ")
        seen.setdefault(key, []).append(value)
    return status, output, [a for a in seen.get("arg", []) if a.startswith("--proxy-server=")], seen


@contextlib.contextmanager
def launch(work, proxy, linger="30", **how):
    """A launch whose engine gets a relay: yields the engine's record, the relay's port and pid;
    then ends the engine and waits for the relay to end with it."""
    status, output, switch, seen = start(work, proxy, linger, **how)
    assert (status, output) == (0, "") and switch[0].startswith("--proxy-server=socks5://127.0.0.1:"), (
        status, output, switch)
    port = int(switch[0].rsplit(":", 1)[1])
    pid = relay_pid(port)
    try:
        yield seen, port, pid
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.kill(int(seen["pid"][0]), 9)
        # It ends with the engine, and closes what is open a few seconds after.
        wait_for(lambda: not pid or not os.path.exists("/proc/%d" % pid), "the relay to end", 8)


def outlives_the_engine(work, persona, target):
    """A browser that relaunches itself (chrome://restart) or a wrapper that forks: the engine
    ends while a process of this user carrying the relay's exact proxy switch goes on. The relay
    serves it and holds its port, and ends soon after it, whatever else carries a like switch
    (another user's process, a longer port, a process in another network namespace)."""
    with launch(work, persona) as (engine, port, relay):
        switch = "--proxy-server=socks5://127.0.0.1:%d" % port
        others = [subprocess.Popen(command) for command in (
            SLEEPER + [switch + "0"], NOBODY + SLEEPER + [switch], ["unshare", "-n", *SLEEPER, switch],
            SLEEPER + ["--user-data-dir=%s/profile" % work, switch])]  # the last one: the successor
        try:
            os.kill(int(engine["pid"][0]), 9)
            wait_for(lambda: not os.path.exists("/proc/" + engine["pid"][0]), "the engine to end")
            time.sleep(3)  # longer than the relay looks for another browser
            s, code = socks_connect(port, target)
            s.sendall(b"ping")
            assert (code, exact(s, 2), exact(s, 4)) == (0, b"hi", b"ping"), code
            s.close()
            taken = as_nobody("import socket\ntry: socket.create_server(('127.0.0.1', %d))\n"
                              "except OSError as e: print(e.errno)" % port).stdout.strip()
            assert (taken, relay_pid(port)) == ("98", relay), taken  # EADDRINUSE, the relay's
        finally:
            others[-1].kill(), others[-1].wait()  # launch() waits for the relay to end
    for other in others:
        other.kill(), other.wait()


def on_a_running_profile(work, persona, engine, port):
    """A second launch on a profile whose browser runs (its SingletonLock) hands its start page
    to that browser: only when it runs through this persona's relay, which then serves it too;
    never when it runs without the persona's proxy."""
    assert b"p@ss" not in pathlib.Path(work, "profile", "Quillon Relay").read_bytes()
    lock = pathlib.Path(work, "profile", "SingletonLock")
    refused = (1, "[quillon-launcher] A browser already runs on this profile without this "
                  "persona's proxy; not started, so that the persona's pages do not go "
                  "outside its proxy\n", [])
    plain = subprocess.Popen(SLEEPER)
    for browser, proxy, expected in (
            (engine, persona, (0, "", ["--proxy-server=socks5://127.0.0.1:%d" % port])),
            (engine, persona.replace("u:", "v:"), refused),
            (engine, "socks5://127.0.0.1:%d" % Script.port, refused), (plain.pid, persona, refused)):
        lock.unlink(missing_ok=True)
        lock.symlink_to("%s-%s" % (socket.gethostname(), browser))
        assert start(work, proxy)[:3] == expected, proxy
    lock.unlink()
    plain.kill(), plain.wait()


def inherited_signals():  # what a launcher may be started with
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGUSR1):
        signal.signal(number, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR2, signal.SIGALRM})


def main():
    target = name_target("127.0.0.1", serve(echo))
    Script.port = serve(scripted_proxy)
    # The scripted proxy's host has two addresses, the first refusing (nothing listens on ::1
    # there): the relay goes on to the second.
    hosts = pathlib.Path("/etc/hosts")  # with_test_network's own copy
    hosts.write_text(hosts.read_text() + "::1 proxy-pair.test\n127.0.0.1 proxy-pair.test\n")
    first = socket.getaddrinfo("proxy-pair.test", Script.port, type=socket.SOCK_STREAM)[0][4][0]
    assert first == "::1", "the refusing address must come first, not " + first
    persona = "socks5://u:p%%40ss@proxy-pair.test:%d" % Script.port
    with tempfile.TemporaryDirectory(prefix="quillon-relay-") as work:
        # Through microsocks with the login: the origin sees the proxy's address. The relay
        # leads a session of its own, holds only /dev/null and its two sockets, has no
        # environment and no login in sight, and default signal dispositions and an empty mask
        # whatever the launcher inherited (it ignores SIGPIPE, 13, itself; glibc's posix_spawn
        # leaves its two internal signals, 32 and 33, ignored). The engine holds none of its
        # descriptors.
        with launch(work, "socks5h://%s:%s@127.0.0.1:%s" % (USER, PASSWORD, AUTH_PORT),
                    preexec=inherited_signals) as (engine, port, relay):
            s, code = socks_connect(port, target)
            s.sendall(b"ping")
            assert (code, exact(s, 4), PEERS) == (0, b"ping", ["127.0.0.2"]), code
            assert engine["fd"] == ["0 /dev/null"] + ["%d %s/out" % (n, work) for n in (1, 2)], engine["fd"]
            assert os.getsid(relay) == relay
            fds = {fd: os.readlink("/proc/%d/fd/%s" % (relay, fd)) for fd in descriptors(relay)}
            assert [fds[k] for k in "012"] == ["/dev/null"] * 3 and "3" in fds, fds
            assert pathlib.Path("/proc/%d/environ" % relay).read_bytes() == b""
            lines = pathlib.Path("/proc/%d/status" % relay).read_text().splitlines()
            masks = [int(l.split()[1], 16) & ~(3 << 31) for l in lines if l.startswith(("SigBlk:", "SigIgn:"))]
            assert masks == [0, 1 << 12], masks
            for pid in (relay, int(engine["pid"][0])):
                for name in ("cmdline", "environ"):
                    assert PASSWORD.encode() not in pathlib.Path("/proc/%d/%s" % (pid, name)).read_bytes()
            # Another user is closed on before a byte is answered; nothing reaches the proxy.
            assert NO_SECOND_USER or as_nobody(
                "import socket; s = socket.create_connection(('127.0.0.1', %d), 5)\n"
                "try: s.sendall(b'\\x05\\x01\\x00'); print(s.recv(2))\n"
                "except ConnectionResetError: print(b'')" % port).stdout.strip() == "b''"
        s.close()  # open until the relay had ended with the engine
        # A refused login, a proxy that is down: the matching reply, nothing direct.
        for proxy, expected in (("socks5://%s:wrong@127.0.0.1:%s" % (USER, AUTH_PORT), 2),
                                ("socks5://%s:%s@127.0.0.1:%s" % (USER, PASSWORD, CLOSED_PORT), 1)):
            with launch(work, proxy) as (_, port, _relay):
                assert socks_connect(port, target)[1] == expected, proxy
        assert PEERS == ["127.0.0.2"], PEERS
        outlives_the_engine(work, persona, target)
        with launch(work, persona) as (engine, port, relay):
            on_a_running_profile(work, persona, engine["pid"][0], port)
            half_close(port, target)
            # Names and literals go to the proxy as the browser sent them, after its login.
            v6 = b"\x04" + socket.inet_pton(socket.AF_INET6, "::1") + b"\x01\xbb"
            for sent in (name_target("not-resolvable.invalid", 80), v6):
                s, code = socks_connect(port, sent)
                assert (code, exact(s, 2)) == (0, b"hi")
                assert Script.requests[-1] == (b"\x01\x01u\x04p@ss", b"\x05\x01\x00" + sent)
                s.close()
            wait_for(lambda: len(descriptors(relay)) <= 8, "the tunnels closed")
            # A tunnel in use outlives the exchange's time limit that lets the stalled go below.
            kept, _ = socks_connect(port, target)
            kept.sendall(b"a")
            assert exact(kept, 3) == b"hia"
            baseline = descriptors(relay)
            # Faults: clients that stall in the greeting, a burst that hangs up at once, a
            # client that resets mid-stream (SIGPIPE), a proxy that closes mid-stream, a proxy
            # that stops reading; then 500 tunnels at once.
            stalled = [socket.create_connection(("127.0.0.1", port)) for _ in range(20)]
            for _ in range(300):
                socket.create_connection(("127.0.0.1", port)).close()
            s, _ = socks_connect(port, target)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
            s.sendall(bytes(1 << 20)), s.close()
            for Script.mode in ("close-mid", "no-read"):
                s, code = socks_connect(port, target)
                s.setblocking(False)
                with contextlib.suppress(BlockingIOError, ConnectionError):
                    for _ in range(1000):
                        s.send(bytes(65536))
                s.close()
            Script.mode = "echo"
            tunnels = [socks_connect(port, target) for _ in range(500)]
            assert all(code == 0 for _, code in tunnels)
            for s, _ in tunnels[::50]:
                s.sendall(b"x"), exact(s, 1)
            rss = next(int(l.split()[1]) for l in open("/proc/%d/status" % relay) if l.startswith("VmRSS"))
            for s, _ in tunnels:
                s.close()
            print("relay RSS with 500 tunnels: %d KiB" % rss)
            assert rss <= 8 * 1024, rss
            # Stalled clients are let go after the exchange's time limit, leaving nothing open.
            wait_for(lambda: descriptors(relay) == baseline, "the relay's descriptors back to "
                     "%s, not %s" % (baseline, descriptors(relay)), 20)
            assert all(s.recv(1) == b"" for s in stalled)
            kept.sendall(b"b")
            assert exact(kept, 1) == b"b"
            kept.close()
        owner_unknown(work, persona)
    return 0


def half_close(port, target):
    """A browser that half-closes right after its request, before the proxy answers, still gets
    the reply and the tunnel, which carries the end of stream through and the proxy's bytes
    back until both sides are done."""
    Script.mode = "hold-reply"
    s = socket.create_connection(("127.0.0.1", port), 10)
    s.sendall(b"\x05\x01\x00")
    assert exact(s, 2) == b"\x05\x00"
    s.sendall(b"\x05\x01\x00" + target + b"ping")
    assert Script.held.wait(10), "the request never reached the proxy"
    s.shutdown(socket.SHUT_WR)
    time.sleep(0.2)  # the relay sees the half-close alone, before the proxy's answer
    Script.mode = "echo"
    Script.release.set()
    reply, rest = exact(s, 10), b""
    while len(rest) < 100 and (chunk := s.recv(100)):
        rest += chunk
    assert (reply[:2], rest) == (b"\x05\x00", b"hiping"), (reply, rest)
    s.close()


def deny_netlink():
    """A seccomp filter, inherited by every process started after it: socket(AF_NETLINK, ...)
    fails with EAFNOSUPPORT, as on a kernel without sock_diag."""
    arch, socket_call = {"x86_64": (0xC000003E, 41), "aarch64": (0xC00000B7, 198)}[platform.machine()]
    load, equal, answer = 0x20, 0x15, 0x06  # BPF_LD|W|ABS, BPF_JMP|JEQ|K, BPF_RET|K
    allow, refuse = 0x7FFF0000, 0x00050000 | 97  # SECCOMP_RET_ALLOW, SECCOMP_RET_ERRNO|EAFNOSUPPORT
    program = [(load, 0, 0, 4), (equal, 0, 4, arch), (load, 0, 0, 0), (equal, 0, 2, socket_call),
               (load, 0, 0, 16), (equal, 1, 0, socket.AF_NETLINK), (answer, 0, 0, allow),
               (answer, 0, 0, refuse)]
    filters = ctypes.create_string_buffer(b"".join(struct.pack("HBBI", *i) for i in program))
    fprog = ctypes.create_string_buffer(struct.pack("H6xQ", len(program), ctypes.addressof(filters)))
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(38, 1, 0, 0, 0) or libc.prctl(22, 2, fprog, 0, 0):
        os._exit(126)  # PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP with SECCOMP_MODE_FILTER


def owner_unknown(work, persona):
    """Where neither sock_diag nor /proc/net/tcp and tcp6 can be asked (netlink refused, and a
    /proc with the processes only), the relay serves nobody, not even its own user."""
    hide_tables = ["unshare", "-m", "sh", "-c", "mount -t proc -o subset=pid proc /proc && exec \"$@\"", "sh"]
    with launch(work, persona, wrapper=hide_tables,
                preexec=deny_netlink) as (_, port, relay):
        assert not os.path.exists("/proc/%d/root/proc/net" % relay)
        s = socket.create_connection(("127.0.0.1", port), 5)
        with contextlib.suppress(ConnectionResetError):
            s.sendall(b"\x05\x01\x00")
            assert s.recv(2) == b"", "served without knowing who connected"
        s.close()


if __name__ == "__main__":
    probe = subprocess.run(NOBODY + ["true"], cwd="/", capture_output=True, text=True, timeout=10)
    NO_SECOND_USER = probe.returncode and (probe.stderr.strip().splitlines() or ["status %d" % probe.returncode])[-1]
    status = main()
    if status == 0 and NO_SECOND_USER:  # all else ran; the refusal of another user did not
        print("relay_process: no second user to check the relay refuses (needs root; setpriv: %s); "
              "skipped" % NO_SECOND_USER.removeprefix("setpriv: "))
        status = 77
    sys.exit(status)
