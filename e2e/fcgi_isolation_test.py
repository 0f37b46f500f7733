"""One FastCGI worker of the example program zemtamemo.exe, sent requests of
two users, of anonymous and of hostile clients interleaved, as a web server
would send them over its socket: every answer is checked against what its
own request must produce, never another user's memos, language or error.
Then a long run of requests: the worker's resident memory after warm-up
grows by at most 1 MiB, its open descriptors and the files in the share's
tmp/ stay as they were. The worker ends by itself after the last request
(its request count is set to the number the test sends), so a sanitizer
build's leak check runs and must find nothing.

    python3 e2e/fcgi_isolation_test.py BINARY_DIR SOURCE_DIR [MIXED [SOAK]]

MIXED (default 10,000) interleaved requests, then SOAK (default 100,000)
for memory, descriptors and files; the sanitizer build runs fewer (CMake
passes them), as each request costs it several times more.

Exit 0 passed, 1 failed, 77 skipped (not root: the worker runs as www-data).
"""

import html
import os
import random
import subprocess
import sys
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import fcgiclient  # noqa: E402
import memo_server_test as memo  # noqa: E402

SCRIPT_NAME = "/cgi-bin/zemtamemo.exe"
URLENCODED = "application/x-www-form-urlencoded"
# The soak's memory may grow this much after warm-up, in KiB.
MEMORY_SLACK_KIB = 1024


class QuietFailures(browser.Failures):
    """Failures that prints only the failed checks: the passed ones are
    counted, there are a few for every request."""

    def __init__(self):
        super().__init__()
        self.passed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            return True
        return super().check(ok, what, detail)


class Layout:
    """An installation laid out by scripts/lay-out.sh, without a server: what
    memo.Memo needs of a server."""

    def __init__(self, binary_dir, source_dir):
        self.source_dir = source_dir
        self.work = browser.reachable_work_dir("zemta-isolation-")
        self.run_dir = os.path.join(self.work, "run")
        self.installation = os.path.join(self.run_dir, "cgi-bin")
        self.share = os.path.join(self.installation, "zemtadata", "share")
        subprocess.run([os.path.join(source_dir, "scripts", "lay-out.sh"), self.run_dir, "8080",
                        os.path.join(binary_dir, "zemtajsxml", "zemtajsxml.exe")],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)

    def set_setting(self, key, value):
        path = os.path.join(self.installation, "zemtadata", "app")
        with open(path, "ab") as f:
            f.write(("%s=%s\r\n" % (key, value)).encode())


class Worker:
    """The worker process and the client that speaks FastCGI to it."""

    def __init__(self, layout):
        self.program = os.path.join(layout.installation, "zemtamemo.exe")
        self.socket = os.path.join(layout.work, "memo.sock")
        self.errors = os.path.join(layout.work, "worker.err")
        env = {"PATH": "/usr/bin:/bin"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        with open(self.errors, "wb") as err:
            self.process = fcgiclient.start_worker(self.program, self.socket, env=env, user=browser.SERVER_USER,
                                                   stderr=err)
        self.sent = 0

    def call(self, method="GET", query="", cookie=None, lang="ja", body=b"", content_type=URLENCODED, extra=None):
        params = {
            "GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": method, "QUERY_STRING": query,
            "SCRIPT_FILENAME": self.program, "SCRIPT_NAME": SCRIPT_NAME, "SERVER_SOFTWARE": "isolation-test",
            "SERVER_NAME": "127.0.0.1", "SERVER_PORT": "80", "HTTP_HOST": "127.0.0.1",
            "HTTP_USER_AGENT": memo.USER_AGENT, "HTTP_ACCEPT_LANGUAGE": lang,
        }
        if cookie is not None:
            params["HTTP_COOKIE"] = cookie
        if method == "POST":
            params["CONTENT_TYPE"] = content_type
            params["CONTENT_LENGTH"] = str(len(body))
            params["HTTP_ORIGIN"] = "http://127.0.0.1"
        params.update(extra or {})
        self.sent += 1
        r = fcgiclient.request(self.socket, params, body, timeout=120)
        if not r.complete:
            raise RuntimeError("request %d: the worker did not end the request (%r)" % (self.sent, params))
        status = r.header("Status")
        headers = {}
        for line in r.head.splitlines():
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return memo.Answer(int(status.split()[0]) if status else 200, headers, r.body)

    def resident_kib(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return -1

    def descriptors(self):
        return sorted(os.readlink("/proc/%d/fd/%s" % (self.process.pid, fd))
                      for fd in os.listdir("/proc/%d/fd" % self.process.pid))


class Users:
    """The two users, their sessions and what each must see."""

    def __init__(self, m):
        self.ids = {}
        self.tokens = {}
        self.titles = {}
        self.lang = {"taro": "ja", "hanako": "en"}
        for login in ("taro", "hanako"):
            self.ids[login] = m.admin("add-user", "--login", login, m.server.installation).strip()
            self.tokens[login], _ = m.start_session(self.ids[login])
            self.titles[login] = set()
        self.known_ids = {"taro": [], "hanako": []}

    def cookie(self, login):
        """The user's cookies: hanako chooses English by the "lang" cookie,
        taro Japanese by Accept-Language."""
        c = "zemtasid=" + self.tokens[login]
        return c + "; lang=en" if self.lang[login] == "en" else c

    def other(self, login):
        return "hanako" if login == "taro" else "taro"


def main():
    if os.geteuid() != 0:
        browser.skip("run as root: the worker runs as %s" % browser.SERVER_USER)
    binary_dir, source_dir = sys.argv[1], sys.argv[2]
    mixed = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    soak = int(sys.argv[4]) if len(sys.argv) > 4 else 100000
    sanitized = len(sys.argv) > 5 and sys.argv[5] == "sanitize"
    t = QuietFailures()
    layout = Layout(binary_dir, source_dir)
    worker = None
    try:
        m = memo.Memo(layout, t)
        users = Users(m)
        rng = random.Random(17)
        plan = Plan(users, rng, mixed, soak)
        plan.sanitized = sanitized
        layout.set_setting("fcgimaxrequests", len(plan.steps))
        # The test bounds the memory itself; a sanitizer build's worker is
        # past the default bound within a few hundred requests.
        layout.set_setting("fcgimaxmemory", 0)
        worker = Worker(layout)
        started = time.monotonic()
        plan.run(worker, m, t, layout)
        took = time.monotonic() - started
        print("%d requests in %.1f s (%.0f per second)" % (worker.sent, took, worker.sent / took), flush=True)
        # The request count reached, the worker ends by itself, cleanly.
        try:
            worker.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            pass
        t.equal(worker.process.returncode, 0, "the worker ended by itself after its request count")
        with open(worker.errors, errors="replace") as f:
            said = f.read()
        print("%d checks passed" % t.passed, flush=True)
        t.check("Sanitizer" not in said and "runtime error:" not in said, "no sanitizer report", said[-3000:])
    finally:
        if worker and worker.process.poll() is None:
            worker.process.kill()
            worker.process.wait()
        subprocess.run(["rm", "-rf", layout.work])
    t.exit()


class Plan:
    """Every request of the test, in order, made before the worker starts so
    that its request count can be set to their number."""

    PAIRS = ("rssid_then_anonymous", "multipart_query_then_post")

    def __init__(self, users, rng, mixed, soak):
        self.sanitized = False  # a sanitizer build: no bound on resident memory
        self.users = users
        self.rng = rng
        steps = []
        # Each user's first memos.
        for login in ("taro", "hanako"):
            for _ in range(3):
                steps.append(("add", login))
        kinds = [("list", 14), ("list_rssid", 5), ("anonymous", 6), ("forged", 5), ("add", 3), ("unknown", 4),
                 ("file_of_other", 3), ("cross_origin", 3), ("huge", 1), ("cut_body", 3), ("bad_multipart", 3),
                 ("too_many_parts", 1), ("rssid_then_anonymous", 4), ("multipart_query_then_post", 3)]
        names = [k for k, w in kinds for _ in range(w)]
        for i in range(mixed):
            if i in (mixed // 4, mixed // 2, 3 * mixed // 4):
                steps.append(("failing_add", "hanako"))
                continue
            kind = rng.choice(names)
            steps.append((kind, rng.choice(("taro", "hanako"))))
        # A step of two requests stands in the list twice: one entry per
        # request, so that the list's length is the number of requests.
        self.steps = [s for s in steps for _ in range(2 if s[0] in self.PAIRS else 1)]
        self.mixed_end = len(self.steps)
        # The soak: what repeats without changing data.
        soak_kinds = ["list", "anonymous", "forged", "unknown", "cut_body", "list_rssid"]
        for _ in range(soak):
            self.steps.append((rng.choice(soak_kinds), rng.choice(("taro", "hanako"))))

    def run(self, worker, m, t, layout):
        warm = self.mixed_end + min(5000, (len(self.steps) - self.mixed_end) // 10)
        before = None
        i = 0
        failed_before = 0
        while i < len(self.steps):
            kind, login = self.steps[i]
            if i == warm:
                before = self.measure(worker, m)
            if before is not None and i == len(self.steps) - 1:
                # Before the last request: after it the worker ends.
                after = self.measure(worker, m)
            step = getattr(self, "step_" + kind)
            step(worker, m, t, login, quick=i >= self.mixed_end)
            i += 2 if kind in self.PAIRS else 1
            if t.count > failed_before:
                failed_before = t.count
                print("  at request %d (%s of %s)" % (worker.sent, kind, login), flush=True)
                if t.count > 20:
                    raise RuntimeError("too many failures")
            if i == self.mixed_end:
                print("%d interleaved requests answered" % worker.sent, flush=True)
                m.no_uploads_left("after the interleaved requests")
        if before is not None:
            print("resident memory after warm-up %d KiB, at the end %d KiB" % (before[0], after[0]), flush=True)
            if self.sanitized:
                # AddressSanitizer keeps freed memory in quarantine (up to
                # 256 MB) on purpose; its leak check at the worker's end
                # stands in for the bound.
                print("sanitizer build: resident memory not bounded", flush=True)
            else:
                t.check(after[0] - before[0] <= MEMORY_SLACK_KIB, "resident memory grew at most %d KiB over %d requests"
                        % (MEMORY_SLACK_KIB, len(self.steps) - warm), "%d -> %d KiB" % (before[0], after[0]))
            t.equal(after[1], before[1], "the worker's open descriptors stay the same")
            t.equal(after[2], before[2], "the files in the share's tmp/ stay the same")

    @staticmethod
    def measure(worker, m):
        """The worker's resident memory, its descriptors and the share's
        tmp/ but for its error reports (written as the failures of the
        requests ask, a number per minute at most), once the worker has
        closed the last request's connection."""
        time.sleep(0.3)
        files = sorted(f for f in os.listdir(m.tmp_dir) if not (f.startswith("err.") and f.endswith(".txt"))
                       and not f.startswith("zemtareport"))
        return worker.resident_kib(), worker.descriptors(), files

    # --- What each request must get.

    def own_list(self, answer, t, login, what):
        """answer is login's memo list in login's language, with exactly
        login's memos."""
        lang = self.users.lang[login]
        body = answer.body.decode("utf-8", errors="replace")
        if not t.check(answer.status == 200 and in_language(body, lang), what + ": a page in " + lang,
                       "status %d %r" % (answer.status, body[:300])):
            return
        page = answer.page()
        titles = {row["cells"][0] for row in page.rows if row["cells"]}
        t.check(titles == self.users.titles[login], what + ": exactly the memos of " + login,
                "got %d, want %d; of the other: %r" % (len(titles), len(self.users.titles[login]),
                                                      sorted(titles & self.users.titles[self.users.other(login)])[:3]))
        self.users.known_ids[login] = [row["id"] for row in page.rows]

    def quick_list(self, answer, t, login, what):
        """The soak's check: the page of login's language holding one of
        login's memos and none of the other's (no parse)."""
        body = answer.body.decode("utf-8", errors="replace")
        own = next(iter(self.users.titles[login]))
        other = next(iter(self.users.titles[self.users.other(login)]))
        t.check(answer.status == 200 and in_language(body, self.users.lang[login]) and own in body and
                other not in body, what + ": " + login + "'s list", body[:200])

    def message(self, m, t, answer, code, lang, what, quick):
        if quick:
            want = browser.message(m.server.source_dir, lang, code)
            body = html.unescape(answer.body.decode("utf-8", errors="replace")).replace("\u00a0", " ")
            t.check(answer.status == 200 and want in body and in_language(body, lang),
                    what + ": message of %d" % code, body[:300])
        else:
            m.message_is(answer, code, what, lang=lang)

    def step_list(self, worker, m, t, login, quick):
        answer = worker.call(query="pg=list", cookie=self.users.cookie(login), lang="ja")
        (self.quick_list if quick else self.own_list)(answer, t, login, "list")

    def step_list_rssid(self, worker, m, t, login, quick):
        # The session given in the URL wins over the other user's cookie.
        other = self.users.other(login)
        query = "pg=list&rssid=" + urllib.parse.quote(self.users.tokens[login])
        lang = self.users.lang[login]
        cookie = "zemtasid=%s%s" % (self.users.tokens[other], "; lang=en" if lang == "en" else "; lang=ja")
        answer = worker.call(query=query, cookie=cookie)
        (self.quick_list if quick else self.own_list)(answer, t, login, "rssid over the other's cookie")

    def step_anonymous(self, worker, m, t, login, quick):
        lang = self.users.lang[login]
        answer = worker.call(query="pg=list", lang=lang)
        self.message(m, t, answer, -10011, lang, "no session", quick)

    def step_forged(self, worker, m, t, login, quick):
        token = "".join(self.rng.choice("ABCDEFGHIJKLMNOP0123456789") for _ in range(40))
        answer = worker.call(query="pg=list", cookie="zemtasid=" + token, lang="en")
        self.message(m, t, answer, -10011, "en", "forged session", quick)

    def step_unknown(self, worker, m, t, login, quick):
        answer = worker.call(query="pg=nosuch%d" % self.rng.randrange(100), cookie=self.users.cookie(login))
        self.message(m, t, answer, memo_unknown_command(), self.users.lang[login], "unknown command", quick)

    def add_body(self, login):
        title = "%s-%d-メモ" % (login, len(self.users.titles[login]) + 1)
        attachment = ("%s.bin" % title, os.urandom(self.rng.randrange(1, 20000)))
        content_type, body = memo.multipart([("pg", "add"), ("title", title), ("text", "本文 " + login),
                                             ("attach", attachment)])
        return title, content_type, body

    def step_add(self, worker, m, t, login, quick):
        title, content_type, body = self.add_body(login)
        answer = worker.call("POST", cookie=self.users.cookie(login), body=body, content_type=content_type)
        if m.redirected_to_list(answer, "add of " + login):
            self.users.titles[login].add(title)

    def step_failing_add(self, worker, m, t, login, quick):
        # The commit can't finish: another process reads the user's file.
        title, content_type, body = self.add_body(login)
        m.set_db_timeout(1)
        with memo.ReadTransaction(m.private_db(self.users.ids[login])):
            answer = worker.call("POST", cookie=self.users.cookie(login), body=body, content_type=content_type)
        m.set_db_timeout(30)
        m.message_is(answer, -10024, "an add whose commit fails", lang=self.users.lang[login])

    def step_file_of_other(self, worker, m, t, login, quick):
        # Record ids are per user's file: an id of the other's may be one of
        # the user's own too, whose attachment the user then gets; never the
        # other's.
        ids = self.users.known_ids[self.users.other(login)]
        if not ids:
            return self.step_list(worker, m, t, login, quick)
        chosen = self.rng.choice(ids)
        answer = worker.call(query="pg=file&id=" + chosen, cookie=self.users.cookie(login))
        # The user's own ids seen last may be older than the user's last add.
        if chosen in self.users.known_ids[login] or answer.header("Content-Disposition"):
            t.check(answer.status == 200 and ("filename*=UTF-8''%s-" % login) in answer.header("Content-Disposition"),
                    "an id the user has too: the user's own attachment", answer.headers)
        else:
            m.message_is(answer, memo_not_found(), "the other user's attachment", lang=self.users.lang[login])

    def step_cross_origin(self, worker, m, t, login, quick):
        _, content_type, body = self.add_body(login)
        answer = worker.call("POST", cookie=self.users.cookie(login), body=body, content_type=content_type,
                             extra={"HTTP_ORIGIN": "http://evil.example"})
        m.message_is(answer, -20030, "an add posted by another origin", lang=self.users.lang[login])

    def step_huge(self, worker, m, t, login, quick):
        body = ("pg=list&pad=" + "x" * (3 << 20)).encode()
        answer = worker.call("POST", cookie=self.users.cookie(login), body=body)
        self.own_list(answer, t, login, "a 3 MiB form")

    def step_cut_body(self, worker, m, t, login, quick):
        # CONTENT_LENGTH promises more than the body brings.
        body = ("pg=list&pad=" + "y" * 3000).encode()
        answer = worker.call("POST", cookie=self.users.cookie(login), body=body,
                             extra={"CONTENT_LENGTH": str(len(body) + 500)})
        self.message(m, t, answer, -10111, self.users.lang[login], "a body cut short", quick)

    def step_bad_multipart(self, worker, m, t, login, quick):
        body = (b'--B\r\nContent-Disposition: form-data; name="attach"; filename="a.bin"\r\n'
                b'Content-Type: text/plain\r\n\r\nabc\r\n--B\r\nContent-Disposition: attachment\r\n\r\nx\r\n--B--\r\n')
        answer = worker.call("POST", cookie=self.users.cookie(login), body=body,
                             content_type="multipart/form-data; boundary=B")
        m.message_is(answer, -10115, "an undecodable multipart body", lang=self.users.lang[login])

    def step_too_many_parts(self, worker, m, t, login, quick):
        fields = [("f%d" % i, "v") for i in range(1001)]
        content_type, body = memo.multipart(fields)
        answer = worker.call("POST", cookie=self.users.cookie(login), body=body, content_type=content_type)
        m.message_is(answer, -10118, "a form of 1,001 parts", lang=self.users.lang[login])

    def step_rssid_then_anonymous(self, worker, m, t, login, quick):
        # The session of one request's URL is not the next request's.
        answer = worker.call(query="pg=list&rssid=" + urllib.parse.quote(self.users.tokens[login]),
                             cookie="lang=" + self.users.lang[login])
        self.own_list(answer, t, login, "rssid only")
        answer = worker.call(query="pg=list", cookie="lang=" + self.users.lang[login])
        m.message_is(answer, -10011, "the request after one with rssid", lang=self.users.lang[login])

    def step_multipart_query_then_post(self, worker, m, t, login, quick):
        # A multipart form whose URL carries the command makes the decoder
        # read the query as GET; the next request's POST body is read as such.
        content_type, body = memo.multipart([("note", "x")])
        answer = worker.call("POST", query="pg=list", cookie=self.users.cookie(login), body=body,
                             content_type=content_type)
        self.own_list(answer, t, login, "a multipart form with the command in the URL")
        answer = worker.call("POST", cookie=self.users.cookie(login), body=b"pg=nosuch")
        m.message_is(answer, memo_unknown_command(), "the URL-encoded post after it", lang=self.users.lang[login])


def in_language(body, lang):
    """Whether body is a page in lang (the pages write their tags in upper case)."""
    return ('<html lang="%s">' % lang) in body[:200].lower()


def memo_unknown_command():
    return 30004


def memo_not_found():
    return 30003


if __name__ == "__main__":
    main()
