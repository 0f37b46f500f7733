"""The login program zemtalogin.exe end to end, through lighttpd and through
Apache httpd on 127.0.0.1, with real HTTP requests: an installation laid out
by scripts/lay-out.sh, users with passwords set by the laid-out
administrator's command, then the login page and its cookies (their flags
as each server passes them on), a login that leads to the memo program, a
wrong password and an unknown login id answered alike, the throttle after 5
failures, the logout, a stolen "zemtasid" without its key refused, and a
session of "zemtaadmin start-session" (no key) that still works. Nothing of
this leaves a report file.

    python3 e2e/login_server_test.py BINARY_DIR SOURCE_DIR

Exit 0 passed, 1 failed, 77 skipped (lighttpd or Apache not installed).
"""

import html.parser
import http.client
import os
import shutil
import sys
import urllib.parse

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402  (its Server and Failures; no browser is started)

LOGIN = "/cgi-bin/zemtalogin.exe"
MEMO = "/cgi-bin/zemtamemo.exe"
FLAGS = "Path=/; HttpOnly; SameSite=Lax"
ENDED = FLAGS + "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT"
PASSWORDS = {"taro": "taro no pasu", "jiro": "jiro's pass"}


class Page(html.parser.HTMLParser):
    """What the tests read of a page: the login form's fields, the refusal
    code, the wait, the message of a message page."""

    def __init__(self, text):
        super().__init__()
        self.fields, self.error, self.wait, self.message = {}, None, None, None
        self.logged_out = self.login_link = False
        self._capture = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and a.get("name"):
            self.fields[a["name"]] = a.get("value", "")
        elif a.get("id") == "error":
            self.error = int(a.get("data-errorno"))
        elif a.get("id") == "waitseconds":
            self.wait, self._capture = "", "wait"
        elif a.get("id") == "msg":
            self.message, self._capture = "", "message"
        elif a.get("id") == "loggedout":
            self.logged_out = True
        elif tag == "a" and a.get("href") == "zemtalogin.exe":
            self.login_link = True

    def handle_endtag(self, tag):
        self._capture = None

    def handle_data(self, data):
        if self._capture:
            # The message pages write blanks as non-breaking ones.
            setattr(self, self._capture, getattr(self, self._capture) + data.replace("\u00a0", " "))


class Answer:
    def __init__(self, response):
        self.status = response.status
        self.headers = response.getheaders()
        self.body = response.read().decode("utf-8", "replace")

    def header(self, name):
        return next((v for k, v in self.headers if k.lower() == name.lower()), None)

    def cookies(self):
        """name -> the rest of its Set-Cookie line after the value's ";"
        and the value itself: {name: (value, attributes)}."""
        found = {}
        for k, v in self.headers:
            if k.lower() == "set-cookie":
                pair, _, attributes = v.partition("; ")
                name, _, value = pair.partition("=")
                found[name] = (value, attributes)
        return found

    def page(self):
        return Page(self.body)


class Client:
    """A browser of the installation's site, reduced to its cookie jar."""

    def __init__(self, server, t):
        self.server, self.t = server, t
        self.jar = {}

    def request(self, method, target, fields=None, cookies=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=120)
        jar = self.jar if cookies is None else cookies
        h = {"Accept-Language": "en", "Host": "127.0.0.1:%d" % self.server.port}
        if jar:
            h["Cookie"] = "; ".join("%s=%s" % c for c in jar.items())
        body = None
        if method == "POST":
            h["Origin"] = self.server.url("")
            h["Content-Type"] = "application/x-www-form-urlencoded"
            body = urllib.parse.urlencode(fields or [])
        h.update(headers or {})
        try:
            connection.request(method, target, body=body, headers=h)
            answer = Answer(connection.getresponse())
        finally:
            connection.close()
        if cookies is None:
            for name, (value, attributes) in answer.cookies().items():
                if "Max-Age=0" in attributes:
                    self.jar.pop(name, None)
                else:
                    self.jar[name] = value
        return answer

    def login(self, login, password, next_target=None):
        page = self.request("GET", LOGIN)
        fields = [("pg", "login"), ("logintoken", page.page().fields.get("logintoken", "")), ("loginid", login),
                  ("password", password)]
        if next_target:
            fields.append(("next", next_target))
        return self.request("POST", LOGIN, fields)


def session_files(server):
    found = []
    for d, _, names in os.walk(os.path.join(server.share, "session")):
        found += [os.path.join(d, n) for n in names]
    return sorted(found)


def check_server(t, binary_dir, source_dir, daemon):
    with browser.Server(binary_dir, source_dir, daemon=daemon) as server:
        print("%s on port %d" % (daemon, server.port), flush=True)
        what = daemon + ": "
        users = {}
        for login, password in PASSWORDS.items():
            users[login] = server.admin("add-user", "--login", login, server.installation).strip()
            server.admin("set-password", users[login], server.installation, stdin=password + "\n")

        c = Client(server, t)
        page = c.request("GET", LOGIN)
        t.equal(page.status, 200, what + "login page")
        t.equal(page.header("Cache-Control"), "no-store", what + "login page kept by no cache")
        token = page.page().fields.get("logintoken", "")
        t.equal(page.cookies().get("zemtapre"), (token, FLAGS), what + "the form's cookie is the form's token")

        # In, and on to the page the login was asked for.
        into = c.login("Taro", PASSWORDS["taro"], MEMO + "?pg=new")
        t.equal(into.status, 302, what + "login redirects")
        t.equal(into.header("Location"), MEMO + "?pg=new", what + "to the page asked for")
        cookies = into.cookies()
        t.check(cookies.get("zemtasid", ("", ""))[1] == FLAGS and cookies.get("zemtakey", ("", ""))[1] == FLAGS,
                what + "session cookies: " + FLAGS + ", no Domain, no Secure over HTTP", cookies)
        t.equal(len(c.jar.get("zemtakey", "")), 32, what + "a key of 128 bits")
        t.equal(cookies.get("zemtapre", ("", ""))[1], ENDED, what + "the form's cookie ends")
        memo = c.request("GET", MEMO)
        t.check(memo.status == 200 and 'id="logoutform"' in memo.body.lower(), what + "the memo list, with logout",
                memo.body[:300])
        t.equal(memo.header("Cache-Control"), "no-store", what + "the user's page kept by no cache")
        files = session_files(server)
        t.equal(len(files), 2, what + "one session file and its lock file")
        with open([f for f in files if not f.endswith(".lk")][0], encoding="utf-8") as f:
            stored = f.read()
        t.check(c.jar["zemtakey"] not in stored and PASSWORDS["taro"] not in stored,
                what + "the session keeps neither the key nor the password", stored)

        # The session's id without its key is nobody's session.
        stolen = c.request("GET", MEMO, cookies={"zemtasid": c.jar["zemtasid"]})
        t.check(stolen.page().message == browser.message(source_dir, "en", -10011) and stolen.page().login_link,
                what + "a stolen zemtasid alone: not logged in, a link to the login", stolen.body[:300])
        by_url = c.request("GET", MEMO + "?rssid=" + urllib.parse.quote(c.jar["zemtasid"]), cookies={})
        t.equal(by_url.page().message, browser.message(source_dir, "en", -10011), what + "nor as rssid")
        wrong_key = c.request("GET", MEMO, cookies={"zemtasid": c.jar["zemtasid"], "zemtakey": "0" * 32})
        t.equal(wrong_key.page().message, browser.message(source_dir, "en", -10011), what + "nor with another key")

        # Refusals say the same for a wrong password and an unknown login id.
        other = Client(server, t)
        refusals = [other.login("taro", "guess"), other.login("hanako", "guess")]
        t.check([r.page().error for r in refusals] == [-10420, -10420] and
                not any("zemtasid" in r.cookies() for r in refusals),
                what + "wrong password and unknown login id: -10420, no session",
                [r.page().error for r in refusals])

        # Five failures, then a wait even for the right password.
        for i in range(4):
            other.login("jiro", "guess %d" % i)
        fifth = other.login("jiro", "guess 4")
        held = other.login("jiro", PASSWORDS["jiro"])
        # 30 s from the fifth failure, some of which passed while the server
        # answered (seconds, on a loaded machine).
        t.check(fifth.page().error == -10420 and held.page().error == -10421 and
                (held.page().wait or "").isdigit() and 20 <= int(held.page().wait) <= 30 and
                "zemtasid" not in held.cookies(),
                what + "after 5 failures the login waits 30 s", (fifth.page().error, held.page().error,
                                                                 held.page().wait))

        # Out: the session file goes, both cookies end, the old ones open nothing.
        old = dict(c.jar)
        out = c.request("POST", LOGIN, [("pg", "logout")])
        cookies = out.cookies()
        t.check(out.status == 200 and out.page().logged_out and cookies.get("zemtasid", ("", ""))[1] == ENDED and
                cookies.get("zemtakey", ("", ""))[1] == ENDED,
                what + "logout ends both cookies and shows the login page", out.headers)
        t.equal(session_files(server), [], what + "logout removes the session file and its lock file")
        again = c.request("GET", MEMO, cookies=old)
        t.equal(again.page().message, browser.message(source_dir, "en", -10011), what + "the old cookies open nothing")
        # Logging out again, or without a session, is harmless.
        t.check(c.request("POST", LOGIN, [("pg", "logout")]).page().logged_out, what + "a second logout")

        # A session of the administrator's command keeps working as before.
        token, url = server.admin("start-session", "--program", "zemtamemo.exe", users["taro"],
                           server.installation).split()
        legacy = c.request("GET", MEMO, cookies={"zemtasid": token})
        t.check(legacy.status == 200 and "zemtamemolist" in legacy.body, what + "a start-session token still works")
        by_rssid = c.request("GET", urllib.parse.urlsplit(url).path + "?" + urllib.parse.urlsplit(url).query,
                             cookies={})
        t.check(by_rssid.status == 200 and "zemtamemolist" in by_rssid.body, what + "and as rssid")

        t.equal(server.reports(), [], what + "no report file")
        server.check_no_sanitizer_report(t)


def main():
    binary_dir, source_dir = sys.argv[1], sys.argv[2]
    login_program = os.path.join(binary_dir, "zemtalogin", "zemtalogin.exe")
    if not os.access(login_program, os.X_OK):
        raise RuntimeError("program not built: " + login_program)
    t = browser.Failures()
    daemons = [d for d, name in (("lighttpd", "lighttpd"), ("apache", "apache2"))
               if os.access(shutil.which(name) or "/usr/sbin/" + name, os.X_OK)]
    if not daemons:
        browser.skip("neither lighttpd nor Apache httpd is installed")
    for daemon in daemons:
        check_server(t, binary_dir, source_dir, daemon)
    t.exit()


if __name__ == "__main__":
    main()
