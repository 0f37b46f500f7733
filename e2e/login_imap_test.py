"""The login program zemtalogin.exe with the IMAP backend end to end:
lighttpd on 127.0.0.1 over an installation laid out by scripts/lay-out.sh,
configured with authbackend=imap for a Dovecot server of the test's own
(testutil/dovecot.sh: 127.0.0.1, a user list of its own, no TLS, so
imapsecurity=none, which loopback allows). Real HTTP requests, as a browser
of the same site sends them: the login page, its form posted with the IMAP
password (a session whose cookies open the memo program; the password in no
session file or report in clear), a wrong password and a login id the mail
server knows but the user directory does not (the login page again, no
session), then the mail server stopped (the login page says so at once, in
Japanese and in English).

    python3 e2e/login_imap_test.py BINARY_DIR SOURCE_DIR

Exit 0 passed, 1 failed, 77 skipped (zemtalogin.exe not built, lighttpd or
Dovecot not installed).
"""

import html.parser
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402  (its Server, Failures and message(); no browser is started)

LOGIN = "/cgi-bin/zemtalogin.exe"
MEMO = "/cgi-bin/zemtamemo.exe"
# The mail server's users: taro is also a user of the directory, saburo is
# not. The password has blanks and quotes, as IMAP must carry them.
PASSWORD = 'mail "pass" 1'
USERS = "taro %s\nsaburo saburo-pass\n" % PASSWORD
IMAP_TIMEOUT = 3
# The codes the login page may show for a password the mail server refused:
# the backend's own, or the login's when the program says it as one.
REFUSED = {"-10400", "-10420"}
UNREACHABLE = "-10401"


class Dovecot:
    """A Dovecot of the test's own, started and stopped by
    testutil/dovecot.sh; it also ends when this process does."""

    def __init__(self, source_dir):
        self.script = os.path.join(source_dir, "testutil", "dovecot.sh")
        self.dir = None
        self.port = None

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="zemta-dovecot-", dir="/tmp")
        os.chmod(self.dir, 0o755)
        with open(os.path.join(self.dir, "users"), "w", encoding="utf-8") as f:
            f.write(USERS)
        done = subprocess.run(["bash", self.script, "start", self.dir, "plain", str(os.getpid())],
                              capture_output=True, text=True, timeout=120)
        if done.returncode == browser.SKIP:
            shutil.rmtree(self.dir, ignore_errors=True)
            browser.skip("dovecot not installed")
        if done.returncode != 0:
            self.__exit__()
            raise RuntimeError("dovecot did not start: " + done.stdout + done.stderr)
        with open(os.path.join(self.dir, "imap.port")) as f:
            self.port = int(f.read())
        return self

    def stop(self):
        if self.dir:
            subprocess.run(["bash", self.script, "stop", self.dir], timeout=60, check=False)

    def __exit__(self, *exc):
        self.stop()
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None
        return False


class LoginPage(html.parser.HTMLParser):
    """What the test reads from the login page: the login form's fields
    (name -> value) and the error paragraph's code and text."""

    def __init__(self, text):
        super().__init__()
        self.fields = {}
        self.in_form = False
        self.error_code = None
        self.error = None
        self._capture = False
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form" and a.get("id") == "loginform":
            self.in_form = True
        elif tag == "input" and self.in_form and a.get("name"):
            self.fields[a["name"]] = a.get("value") or ""
        elif tag == "p" and a.get("id") == "error":
            self.error_code = a.get("data-errorno")
            self.error = ""
            self._capture = True

    def handle_endtag(self, tag):
        if tag == "form":
            self.in_form = False
        elif tag == "p":
            self._capture = False

    def handle_data(self, data):
        if self._capture:
            self.error += data


class Client:
    """A browser of the same site: its cookies, its language."""

    def __init__(self, server, lang="ja"):
        self.server = server
        self.lang = lang
        self.cookies = {}

    def request(self, method, target, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=60)
        headers = {"Accept-Language": self.lang}
        if self.cookies:
            headers["Cookie"] = "; ".join("%s=%s" % kv for kv in self.cookies.items())
        if method == "POST":
            headers["Origin"] = self.server.url("")
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        try:
            connection.request(method, target, body=body, headers=headers)
            r = connection.getresponse()
            set_cookies = [v for k, v in r.getheaders() if k.lower() == "set-cookie"]
            answer = (r.status, r.getheader("Location", ""), r.read().decode("utf-8", "replace"), set_cookies)
        finally:
            connection.close()
        for line in set_cookies:
            name, _, rest = line.partition("=")
            value = rest.split(";", 1)[0]
            expired = "max-age=0" in line.lower().replace(" ", "")
            if expired or value == "":
                self.cookies.pop(name.strip(), None)
            else:
                self.cookies[name.strip()] = value
        return answer

    def login(self, login_id, password):
        """The login page, then its form posted with login_id and password:
        (status, location, body, Set-Cookie lines) of the post, and the
        seconds it took."""
        status, _, body, _ = self.request("GET", LOGIN)
        if status != 200:
            raise RuntimeError("the login page answered %d: %s" % (status, body[:300]))
        fields = LoginPage(body).fields
        if "loginid" not in fields or "password" not in fields:
            raise RuntimeError("the login page has no login form: " + body[:300])
        fields.update(loginid=login_id, password=password)
        started = time.monotonic()
        answer = self.request("POST", LOGIN, urllib.parse.urlencode(fields))
        return answer, time.monotonic() - started


def files_holding(root, text):
    """The files below root whose bytes hold text (UTF-8)."""
    found = []
    needle = text.encode("utf-8")
    for dirpath, _, names in os.walk(root):
        for n in names:
            path = os.path.join(dirpath, n)
            try:
                with open(path, "rb") as f:
                    if needle in f.read():
                        found.append(os.path.relpath(path, root))
            except OSError:
                pass
    return found


def check_refused(t, source_dir, answer, what, lang="ja"):
    status, _, body, set_cookies = answer
    page = LoginPage(body)
    t.equal(status, 200, what + ": the login page again")
    t.check(page.error_code in REFUSED, what + ": refused as a wrong login id or password", page.error_code)
    if page.error_code in REFUSED:
        t.equal(page.error.replace("\u00a0", " ").strip(), browser.message(source_dir, lang, page.error_code).strip(),
                what + ": the message of the code")
    t.check(not any(c.startswith("zemtasid=") and "zemtasid=;" not in c for c in set_cookies),
            what + ": no session cookie", set_cookies)


def main():
    binary_dir, source_dir = sys.argv[1], sys.argv[2]
    program = os.path.join(binary_dir, "zemtalogin", "zemtalogin.exe")
    if not os.access(program, os.X_OK):
        browser.skip("zemtalogin.exe not built")
    t = browser.Failures()
    with Dovecot(source_dir) as imap, \
            browser.Server(binary_dir, source_dir) as server:
        print("lighttpd on port %d, dovecot on port %d" % (server.port, imap.port), flush=True)
        admin = os.path.join(server.run_dir, "bin", "zemtaadmin")
        subprocess.run([admin, "add-user", "--login", "taro", server.installation],
                       check=True, capture_output=True, timeout=60)
        server.append("zemtadata/app", "\r\nauthbackend=imap\r\nimaphost=127.0.0.1\r\nimapport=%d\r\n"
                      "imapsecurity=none\r\nimaptimeout=%d\r\n" % (imap.port, IMAP_TIMEOUT))

        # The IMAP password logs in: a session, whose cookies open the memo
        # program's list.
        taro = Client(server)
        (status, location, body, set_cookies), _ = taro.login("taro", PASSWORD)
        t.equal(status, 302, "login with the IMAP password: redirected")
        t.check("zemtasid" in taro.cookies and "zemtakey" in taro.cookies,
                "login with the IMAP password: the session's cookies", set_cookies)
        status, _, body, _ = taro.request("GET", MEMO + "?pg=list")
        t.check(status == 200 and "zemtamemolist" in body, "the session opens the memo list", (status, body[:200]))
        # Refused: a wrong password; a user of the mail server who is no
        # user of the directory.
        answer, _ = Client(server).login("taro", PASSWORD + "x")
        check_refused(t, source_dir, answer, "wrong IMAP password")
        answer, _ = Client(server).login("saburo", "saburo-pass")
        check_refused(t, source_dir, answer, "IMAP user without an account")

        # The mail server down: the login page says so, at once (the
        # connection is refused, no time-out is waited for).
        imap.stop()
        for lang in ("ja", "en"):
            (status, _, body, set_cookies), seconds = Client(server, lang).login("taro", PASSWORD)
            page = LoginPage(body)
            what = "mail server down (%s)" % lang
            t.equal((status, page.error_code), (200, UNREACHABLE), what + ": the login page with its code")
            if page.error_code == UNREACHABLE:
                t.equal(page.error.replace("\u00a0", " ").strip(),
                        browser.message(source_dir, lang, UNREACHABLE).strip(),
                        what + ": the message in the request's language")
            t.check(seconds < IMAP_TIMEOUT + 2, what + ": answered within the time-out", "%.1f s" % seconds)
            t.check(not any(c.startswith("zemtasid=") and "zemtasid=;" not in c for c in set_cookies),
                    what + ": no session cookie", set_cookies)
        # The session keeps the password for the programs, scrambled: in
        # clear it is in no file of the share (sessions, reports of the
        # failures above).
        t.equal(files_holding(server.share, PASSWORD), [], "the password in clear in no file of the share")
        server.check_no_sanitizer_report(t)
    t.exit()


if __name__ == "__main__":
    main()
