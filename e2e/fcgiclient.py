"""A FastCGI client of the tests (Python's standard library only): starts a
program as a FastCGI worker on a listening Unix socket, as a web server's
spawner does (the socket on the program's standard input), and sends it
requests as a web server would."""

import os
import socket
import struct
import subprocess

VERSION = 1
BEGIN_REQUEST, ABORT_REQUEST, END_REQUEST, PARAMS, STDIN, STDOUT, STDERR = 1, 2, 3, 4, 5, 6, 7
RESPONDER = 1
MAX_CONTENT = 65535


def _record(kind, request_id, content=b""):
    padding = (8 - len(content) % 8) % 8
    return struct.pack(">BBHHBx", VERSION, kind, request_id, len(content), padding) + content + b"\0" * padding


def _length(n):
    return struct.pack(">B", n) if n < 128 else struct.pack(">I", n | 0x80000000)


def _pairs(params):
    out = b""
    for name, value in params.items():
        name = name.encode() if isinstance(name, str) else name
        value = value.encode() if isinstance(value, str) else value
        out += _length(len(name)) + _length(len(value)) + name + value
    return out


def _stream(kind, request_id, data):
    out = b""
    for i in range(0, len(data), MAX_CONTENT):
        out += _record(kind, request_id, data[i:i + MAX_CONTENT])
    return out + _record(kind, request_id)


class Response:
    """What the worker sent: stdout (headers and body), stderr, and whether
    the request ended with FCGI_END_REQUEST (complete) or the connection
    broke (incomplete)."""

    def __init__(self, stdout, stderr, complete):
        self.stdout = stdout
        self.stderr = stderr
        self.complete = complete
        ends = [i for i in (stdout.find(b"\r\n\r\n"), stdout.find(b"\n\n")) if i >= 0]
        end = min(ends) if ends else len(stdout)
        head = stdout[:end]
        body = stdout[end:].lstrip(b"\r")[2:] if stdout[end:end + 4] == b"\r\n\r\n" else stdout[end + 2:]
        self.head = head.decode("latin-1")
        self.body = body

    def header(self, name):
        for line in self.head.splitlines():
            key, _, value = line.partition(":")
            if key.strip().lower() == name.lower():
                return value.strip()
        return None


def request(address, params, body=b"", timeout=30.0, send_body=True):
    """One request on a new connection to the worker at address (a Unix
    socket path): the Response."""
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    conn.settimeout(timeout)
    try:
        conn.connect(address)
        params = dict(params)
        if body and "CONTENT_LENGTH" not in params:
            params["CONTENT_LENGTH"] = str(len(body))
        data = _record(BEGIN_REQUEST, 1, struct.pack(">HB5x", RESPONDER, 0))
        data += _stream(PARAMS, 1, _pairs(params))
        if send_body:
            data += _stream(STDIN, 1, body)
        conn.sendall(data)
        return _read_response(conn)
    finally:
        conn.close()


def _read_response(conn):
    stdout, stderr, buffer = [], [], b""
    while True:
        try:
            chunk = conn.recv(262144)
        except (ConnectionResetError, socket.timeout):
            chunk = b""
        if not chunk:
            return Response(b"".join(stdout), b"".join(stderr), False)
        buffer += chunk
        while len(buffer) >= 8:
            _, kind, _, length, padding = struct.unpack(">BBHHBx", buffer[:8])
            if len(buffer) < 8 + length + padding:
                break
            content = buffer[8:8 + length]
            buffer = buffer[8 + length + padding:]
            if kind == STDOUT:
                stdout.append(content)
            elif kind == STDERR:
                stderr.append(content)
            elif kind == END_REQUEST:
                return Response(b"".join(stdout), b"".join(stderr), True)


def listening_socket(path):
    """A Unix socket listening at path, as a spawner makes it."""
    if os.path.exists(path):
        os.unlink(path)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(path)
    os.chmod(path, 0o777)
    sock.listen(64)
    return sock


def start_worker(program, path, env=None, user=None, stderr=None):
    """Starts program as a FastCGI worker listening at path: the Popen.
    user (a name) runs it as that user when the caller is root."""
    sock = listening_socket(path)
    kwargs = {}
    if user is not None and os.geteuid() == 0:
        import pwd
        entry = pwd.getpwnam(user)
        kwargs.update(user=entry.pw_uid, group=entry.pw_gid, extra_groups=[])
    try:
        return subprocess.Popen([program], stdin=sock.fileno(), stdout=subprocess.DEVNULL,
                                stderr=stderr if stderr is not None else subprocess.DEVNULL,
                                env=env if env is not None else {"PATH": "/usr/bin:/bin"},
                                close_fds=True, **kwargs)
    finally:
        sock.close()
