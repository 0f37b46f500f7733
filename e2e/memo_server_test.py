"""The example program zemtamemo.exe end to end through lighttpd on
127.0.0.1, with real HTTP requests: an installation laid out by
scripts/lay-out.sh, two users and their sessions made with the laid-out
administrator's command, then the memo list (its columns from the view's
metadata), a new memo with an attachment of a Japanese name (stored and
downloaded byte for byte), the deletion with its confirmation page, one
user's record ids tried by the other, forged, purged and missing sessions,
requests that fail half way (their writes rolled back, the attachment files
left as they were), forms posted from another origin, forms over the part
and upload limits, and 20 clients adding memos for one user at once. Run as root, the server runs the program as
www-data, and the administrator's command switches to the share's owner.

    python3 e2e/memo_server_test.py BINARY_DIR SOURCE_DIR

Exit 0 passed, 1 failed, 77 skipped (lighttpd not installed).
"""

import html.parser
import http.client
import os
import re
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402  (its Server and Failures; no browser is started)

PROGRAM = "/cgi-bin/zemtamemo.exe"
MEMO_TABLE = "000000000021"
MEMO_VIEW = "1j0537difsoy"
FILE_COLUMN = "COL000000003"
# A browser of today: downloads get the name as filename*.
USER_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0.0.0 Safari/537.36")
ATTACHMENT_NAME = "議事録 2026年3月.pdf"
FIREFOX_2 = "Mozilla/5.0 (Windows; U; Windows NT 5.1; ja; rv:1.8.1.3) Gecko/20070309 Firefox/2.0.0.3"
# Bytes an upload decoder could trip on: NUL, CR LF, a line like a boundary.
ATTACHMENT = (bytes(range(256)) * 64 + b"\r\n--\r\n--boundary\r\n\r\n" + os.urandom(150000))
CLIENTS = 20


class Page(html.parser.HTMLParser):
    """What the tests read from an answer page: the list's headings, rows
    (id and cell texts, and the file link's href), the count, the message,
    and the forms with their hidden inputs and submit buttons."""

    def __init__(self, text):
        super().__init__()
        self.headings, self.rows, self.forms = [], [], []
        self.count = self.message = None
        self.body_class = ""
        self._cell = self._capture = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body":
            self.body_class = a.get("class", "")
        elif tag == "th":
            self.headings.append("")
            self._capture = ("th", self.headings)
        elif tag == "tr" and "memo" in a.get("class", "").split():
            self.rows.append({"id": a.get("data-id"), "cells": [], "href": None})
        elif tag == "td" and self.rows and "memoaction" not in a.get("class", ""):
            self.rows[-1]["cells"].append("")
            self._capture = ("td", self.rows[-1]["cells"])
        elif tag == "a" and "memofile" in a.get("class", "") and self.rows:
            self.rows[-1]["href"] = a.get("href")
        elif tag == "span" and a.get("id") == "count":
            self.count = ""
            self._capture = ("span", None)
        elif tag == "p" and a.get("id") == "msg":
            self.message = ""
            self._capture = ("p", None)
        elif tag == "form":
            self.forms.append({"action": a.get("action"), "method": a.get("method"), "fields": []})
        elif tag == "input" and self.forms and a.get("name"):
            if a.get("type", "").lower() in ("hidden", "submit"):
                self.forms[-1]["fields"].append((a["name"], a.get("value", "")))

    def handle_endtag(self, tag):
        if self._capture and tag == self._capture[0]:
            self._capture = None

    def handle_data(self, data):
        if not self._capture:
            return
        tag, target = self._capture
        if tag in ("th", "td"):
            target[-1] += data
        elif tag == "span":
            self.count += data
        elif tag == "p":
            self.message += data


class Answer:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        return self.headers.get(name.lower(), "")

    def page(self):
        return Page(self.body.decode("utf-8"))


def multipart(fields):
    """A multipart/form-data body of fields, a list of (name, value) with
    value a text or (file name, bytes); its content type and body. The
    file name goes in UTF-8 as browsers send it."""
    boundary = "----zemtaMemoTest" + os.urandom(8).hex()
    out = bytearray()
    for name, value in fields:
        out += ("--%s\r\n" % boundary).encode()
        if isinstance(value, tuple):
            out += ('Content-Disposition: form-data; name="%s"; filename="%s"\r\n'
                    "Content-Type: application/octet-stream\r\n\r\n" % (name, value[0])).encode("utf-8")
            out += value[1]
        else:
            out += ('Content-Disposition: form-data; name="%s"\r\n\r\n' % name).encode() + value.encode("utf-8")
        out += b"\r\n"
    out += ("--%s--\r\n" % boundary).encode()
    return "multipart/form-data; boundary=" + boundary, bytes(out)


class Memo:
    """The installation and the client: requests to zemtamemo.exe as a
    browser of the same site sends them."""

    def __init__(self, server, t):
        self.server, self.t = server, t
        self.admin_command = os.path.join(server.run_dir, "bin", "zemtaadmin")
        self.db_dir = os.path.join(server.share, "db")
        self.tmp_dir = os.path.join(server.share, "tmp")
        self.file_dir = os.path.join(server.installation, "zemtafile")

    def admin(self, *args, check=True):
        """The administrator's command; run as root it becomes the share's
        owner by itself. Its standard output."""
        done = subprocess.run([self.admin_command] + list(args), capture_output=True, text=True, timeout=60)
        if check and done.returncode != 0:
            raise RuntimeError("zemtaadmin %s: %s" % (" ".join(args), done.stderr))
        return done.stdout

    def admin_run(self, *args):
        """The administrator's command run to its end, whatever its exit
        status: (the status, what it said on both streams)."""
        done = subprocess.run([self.admin_command] + list(args), capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def start_session(self, user):
        # The URL is the program's below the one the lay-out recorded.
        token, url = self.admin("start-session", "--program", PROGRAM.rsplit("/", 1)[1], user,
                                self.server.installation).split()
        return token, url

    def request(self, method, target, token=None, body=None, content_type=None, headers=None, lang="ja"):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=120)
        h = {"User-Agent": USER_AGENT, "Accept-Language": lang}
        if token is not None:
            h["Cookie"] = "zemtasid=" + token
        if method == "POST":
            h["Origin"] = self.server.url("")
            h["Content-Type"] = content_type or "application/x-www-form-urlencoded"
        h.update(headers or {})
        try:
            connection.request(method, target, body=body, headers=h)
            r = connection.getresponse()
            return Answer(r.status, {k.lower(): v for k, v in r.getheaders()}, r.read())
        finally:
            connection.close()

    def get(self, token, **params):
        return self.request("GET", PROGRAM + "?" + urllib.parse.urlencode(params), token)

    def post(self, token, fields, headers=None):
        return self.request("POST", PROGRAM, token, urllib.parse.urlencode(fields), headers=headers)

    def add(self, token, title, text="", attachment=None, headers=None, target=PROGRAM):
        """Posts the new memo's form; its command goes in the body unless
        the target URL names one."""
        fields = [] if "pg=" in target else [("pg", "add")]
        fields += [("title", title), ("text", text)]
        fields.append(("attach", attachment if attachment else ("", b"")))
        content_type, body = multipart(fields)
        return self.request("POST", target, token, body, content_type, headers)

    def rows(self, token):
        """The list's rows (newest first), or None when no list came back."""
        answer = self.get(token, pg="list")
        page = answer.page()
        if answer.status != 200 or "zemtamemolist" not in page.body_class:
            return None
        return page.rows

    # The files of the installation.

    def attachment_dir(self, user, record):
        return os.path.join(self.file_dir, "user", user, MEMO_TABLE, record)

    def record_dirs(self, user):
        d = os.path.join(self.file_dir, "user", user, MEMO_TABLE)
        return sorted(os.listdir(d)) if os.path.isdir(d) else []

    def stored_file(self, user, record):
        path = os.path.join(self.attachment_dir(user, record), FILE_COLUMN, "data")
        with open(path, "rb") as f:
            return f.read()

    def uploads_left(self):
        return sorted(n for n in os.listdir(self.tmp_dir) if n.startswith("tmp"))

    def private_db(self, user):
        return os.path.join(self.db_dir, "zemtapri%s.db" % user)

    def memo_rows(self, user):
        """(ID, PRIVATE_ID, title) of every memo in the user's private file."""
        with sqlite3.connect("file:%s?mode=ro" % self.private_db(user), uri=True) as db:
            return db.execute("select ID, PRIVATE_ID, COL000000001 from ZEMTA_TBL%s order by ID" % MEMO_TABLE
                              ).fetchall()

    def view_column_names(self, lang):
        """The memo view's column names in lang, in the view's order, as the
        metadata tables of the common file say."""
        with sqlite3.connect("file:%s?mode=ro" % os.path.join(self.db_dir, "zemtacom.db"), uri=True) as db:
            return [r[0] for r in db.execute(
                "select c.NAME from ZEMTATM_VIEWCOLMN a, ZEMTATM_COLUMN b, ZEMTATM_LCOLUMN c "
                "where a.VIEW_ID=? and a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID "
                "and b.TABLE_ID=c.TABLE_ID and b.COLUMN_ID=c.COLUMN_ID and c.LANG_ID=? order by a.COLSEQNO",
                (MEMO_VIEW, lang))]

    def set_db_timeout(self, seconds):
        """Rewrites "dbtimeout" in the installation's app file in place (its
        owner and mode stay)."""
        path = os.path.join(self.server.installation, "zemtadata", "app")
        with open(path, "rb") as f:
            text = f.read()
        text = re.sub(rb"(?m)^dbtimeout=\d+", b"dbtimeout=%d" % seconds, text)
        with open(path, "r+b") as f:
            f.write(text)
            f.truncate()

    # Checks on answers.

    def message_is(self, answer, code, what, lang="ja"):
        """answer is the message page of code in lang."""
        page = answer.page() if answer.status == 200 else None
        if page and page.message:
            page.message = page.message.replace("\u00a0", " ")  # the page's blanks are non-breaking
        want = browser.message(self.server.source_dir, lang, code)
        return self.t.check(page is not None and page.message == want, what + ": message page of %d" % code,
                            "status %d, message %r" % (answer.status, page and page.message))

    def redirected_to_list(self, answer, what):
        return self.t.check(answer.status == 302 and answer.header("Location") == "zemtamemo.exe?",
                            what + ": redirected to the list",
                            "status %d, Location %r, body %r" % (answer.status, answer.header("Location"),
                                                                 answer.body[:600]))

    def no_uploads_left(self, what):
        self.t.equal(self.uploads_left(), [], what + ": no upload file left in the share's tmp/")


class ReadTransaction:
    """Another process's read transaction on a database file: it holds the
    file's shared lock, so a request's commit of that file can't finish
    until it ends."""

    def __init__(self, path):
        self.path = path
        self.process = None

    def __enter__(self):
        code = ("import sqlite3, sys\n"
                "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True, isolation_level=None)\n"
                "db.execute('BEGIN')\n"
                "db.execute('select count(*) from sqlite_master').fetchall()\n"
                "print('reading', flush=True)\n"
                "sys.stdin.read()\n"
                "db.execute('COMMIT')\n")
        self.process = subprocess.Popen([sys.executable, "-c", code, self.path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "reading":
            raise RuntimeError("the reader did not start")
        return self

    def __exit__(self, *exc):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        return False


def main():
    binary_dir, source_dir = sys.argv[1], sys.argv[2]
    t = browser.Failures()
    started = time.monotonic()
    with browser.Server(binary_dir, source_dir) as server:
        print("%s (%s) on port %d" % (server.kind, server.mode, server.port), flush=True)
        if not os.access(os.path.join(server.installation, "zemtamemo.exe"), os.X_OK):
            raise RuntimeError("the lay-out did not put zemtamemo.exe beside zemtajsxml.exe (not built?)")
        m = Memo(server, t)
        taro = m.admin("add-user", "--login", "taro", "--mail", "taro@example.jp", server.installation).strip()
        hanako = m.admin("add-user", "--login", "hanako", server.installation).strip()
        t.check(re.fullmatch("[0-9a-z]{12}", taro) and re.fullmatch("[0-9a-z]{12}", hanako) and taro != hanako,
                "add-user printed two user ids", (taro, hanako))
        sessions = {taro: m.start_session(taro), hanako: m.start_session(hanako)}
        for user, (token, url) in sessions.items():
            t.equal(url, server.url(PROGRAM) + "?rssid=" + token,
                    "start-session: the URL names the program on this server's port and carries the token")

        check_list(t, m, taro, sessions[taro])
        first = check_add_and_download(t, m, taro, sessions[taro][0])
        check_delete(t, m, taro, sessions[taro][0])
        check_other_user(t, m, taro, hanako, sessions, first)
        check_rollback(t, m, taro, hanako, sessions, first)
        check_cross_site(t, m, taro, sessions[taro][0], first)
        check_form_limits(t, m, taro, sessions[taro][0])
        check_concurrent_adds(t, m, taro, sessions[taro][0])
        check_sessions(t, m, taro, sessions, first)

        m.no_uploads_left("at the end")
        if os.geteuid() == 0:
            owners = {os.stat(os.path.join(dirpath, n)).st_uid
                      for dirpath, dirs, files in os.walk(m.file_dir) for n in dirs + files}
            t.check(owners <= {os.stat(m.file_dir).st_uid} and os.stat(m.file_dir).st_uid != 0,
                    "the attachment files belong to the server user, not root", owners)
        server.check_no_sanitizer_report(t)
    print("memo server test took %.1f s" % (time.monotonic() - started), flush=True)
    t.exit()


def check_list(t, m, user, session):
    token, url = session
    # The view's columns in the request's language, and nothing else.
    for lang in ("ja", "en"):
        answer = m.request("GET", PROGRAM, token, lang=lang)
        page = answer.page()
        t.check(answer.status == 200 and answer.header("Content-Type").startswith("text/html"),
                "list (%s): an HTML page" % lang, answer.status)
        want = m.view_column_names(lang) + [""]
        t.check(len(want) == 3, "the memo view has two columns in %s" % lang, want)
        t.equal(page.headings, want, "list (%s): the headings are the view's column names" % lang)
        t.equal((page.rows, page.count), ([], "0"), "list (%s): no memo yet" % lang)
    # The URL start-session printed carries the session as "rssid".
    answer = m.request("GET", urllib.parse.urlsplit(url).path + "?" + urllib.parse.urlsplit(url).query)
    t.check(answer.status == 200 and "zemtamemolist" in answer.page().body_class, "list through the rssid URL",
            answer.body[:400])
    # The user's private database was made by add-user, from the template.
    t.check(os.path.getsize(m.private_db(user)) > 0, "the user's private database exists")


def check_add_and_download(t, m, user, token):
    answer = m.add(token, "会議の議事録 <b>&amp;</b>", "本文\r\n二行目", (ATTACHMENT_NAME, ATTACHMENT))
    m.redirected_to_list(answer, "add with an attachment")
    rows = m.rows(token)
    t.check(rows is not None and len(rows) == 1, "the list holds the new memo", rows)
    if not rows:
        return None
    memo = rows[0]
    record = memo["id"]
    t.equal(memo["cells"], ["会議の議事録 <b>&amp;</b>", ATTACHMENT_NAME],
            "the new memo's title (escaped as text) and attachment name")
    t.equal(m.memo_rows(user), [(record, user, "会議の議事録 <b>&amp;</b>")],
            "the memo is in the user's private file, marked as the user's")
    t.check(m.stored_file(user, record) == ATTACHMENT, "the stored attachment arrived byte for byte")
    m.no_uploads_left("after the add")

    t.equal(memo["href"], "zemtamemo.exe?pg=file&id=" + record, "the attachment's link")
    answer = m.get(token, pg="file", id=record)
    t.check(answer.status == 200 and answer.body == ATTACHMENT, "download: the attachment byte for byte",
            "status %d, %d bytes" % (answer.status, len(answer.body)))
    encoded = urllib.parse.quote(ATTACHMENT_NAME, safe="")
    disposition = answer.header("Content-Disposition")
    t.check(disposition.startswith("attachment;") and ("filename*=UTF-8''" + encoded) in disposition,
            "download: Content-Disposition with the name as filename*", disposition)
    t.equal(answer.header("X-Content-Type-Options"), "nosniff", "download: nosniff")

    # A form posted to a URL with the session and the command (no cookie):
    # the query is decoded after the multipart body, under REQUEST_METHOD
    # GET, and the request is still the POST it was.
    answer = m.add(None, "rssid のメモ", "", ("r.txt", b"rssid\n"), target=PROGRAM + "?rssid=" + token + "&pg=add")
    m.redirected_to_list(answer, "add posted to the rssid URL")
    rows = m.rows(token) or []
    t.check(len(rows) == 2 and rows[0]["cells"][0] == "rssid のメモ", "the list holds the memo posted with rssid",
            rows)
    if len(rows) == 2:
        t.check(m.stored_file(user, rows[0]["id"]) == b"rssid\n", "the rssid post's attachment is stored")
    # Regression: with the command ("pg") in the body and only the session in
    # the URL, the URL was never read and the post answered "not logged in".
    answer = m.add(None, "URL のセッション", "", ("s.txt", b"session\n"), target=PROGRAM + "?rssid=" + token)
    m.redirected_to_list(answer, "add posted with pg in the body and rssid in the URL")
    rows = m.rows(token) or []
    t.check(len(rows) == 3 and rows[0]["cells"][0] == "URL のセッション",
            "the list holds the memo posted with rssid in the URL", rows)
    if len(rows) == 3:
        t.check(m.stored_file(user, rows[0]["id"]) == b"session\n", "its attachment is stored")

    # Firefox 2.0.0.1 to 2.0.0.3 sent a name's non-ASCII characters as "&#N;":
    # the program turns them back with ICU, which it carries with only the
    # data that conversion reads (its converter alias table).
    ncr_name = "".join(c if ord(c) < 128 else "&#%d;" % ord(c) for c in "議事録 3月.txt")
    answer = m.add(token, "Firefox 2 のメモ", "", (ncr_name, b"ncr\n"), headers={"User-Agent": FIREFOX_2})
    m.redirected_to_list(answer, "add from Firefox 2")
    rows = m.rows(token) or []
    t.check(len(rows) == 4 and rows[0]["cells"] == ["Firefox 2 のメモ", "議事録 3月.txt"],
            "the name Firefox 2 sent as references is stored decoded", rows[:1])

    # Without a title nothing is stored, and the upload file goes too.
    answer = m.add(token, "", "text", ("a.txt", b"x" * 5000))
    m.message_is(answer, 30002, "add without a title")
    t.equal(len(m.memo_rows(user)), 4, "add without a title stored nothing")
    t.equal(len(m.record_dirs(user)), 4, "add without a title made no attachment directory")
    m.no_uploads_left("after the refused add")
    return record


def check_delete(t, m, user, token):
    answer = m.add(token, "消すメモ", "", ("消す.txt", b"delete me\n"))
    m.redirected_to_list(answer, "add a memo to delete")
    rows = m.rows(token) or []
    doomed = rows[0]["id"] if rows else ""
    t.check(os.path.isdir(m.attachment_dir(user, doomed)), "the memo to delete has its attachment directory")

    # First the confirmation page, which posts the request again.
    answer = m.post(token, [("pg", "delete"), ("id", doomed)])
    page = answer.page()
    m.message_is(answer, 30001, "delete: confirmation page")
    forms = [f for f in page.forms if f["method"] and f["method"].lower() == "post"]
    t.check(len(forms) == 1 and ("zemtaconfirm" in [n for n, _ in forms[0]["fields"]]),
            "the confirmation page has one form with the confirm button", page.forms)
    t.check(doomed in [r[0] for r in m.memo_rows(user)] and os.path.isdir(m.attachment_dir(user, doomed)),
            "the confirmation page deleted nothing")
    if len(forms) != 1:
        return
    t.equal(forms[0]["action"], "zemtamemo.exe", "the confirmation posts to the program")
    answer = m.post(token, forms[0]["fields"])
    m.redirected_to_list(answer, "delete confirmed")
    t.check(doomed not in [r["id"] for r in (m.rows(token) or [])], "the deleted memo left the list")
    t.check(doomed not in [r[0] for r in m.memo_rows(user)], "the deleted memo left the private file")
    t.check(not os.path.exists(m.attachment_dir(user, doomed)), "the deleted memo's attachment directory is gone")


def check_other_user(t, m, taro, hanako, sessions, first):
    token = sessions[hanako][0]
    before = m.memo_rows(taro)
    rows = m.rows(token)
    t.equal(rows, [], "the second user's list shows none of the first user's memos")
    answer = m.get(token, pg="list", id=first)
    t.equal(answer.page().rows, [], "the second user's list with the first user's record id")
    answer = m.get(token, pg="file", id=first)
    m.message_is(answer, 30003, "the second user asks for the first user's attachment")
    t.check(ATTACHMENT[:4096] not in answer.body, "no byte of the attachment in the answer")
    answer = m.post(token, [("pg", "delete"), ("id", first), ("zemtaconfirm", "1")])
    m.message_is(answer, 30003, "the second user deletes the first user's memo")
    t.equal(m.memo_rows(taro), before, "the first user's memos are unchanged")
    t.check(m.stored_file(taro, first) == ATTACHMENT, "the first user's attachment is unchanged")
    # The second user's own memo is the second user's only.
    answer = m.add(token, "花子のメモ", "", ("花子.txt", b"hanako\n"))
    m.redirected_to_list(answer, "the second user adds a memo")
    t.equal([r["cells"][0] for r in (m.rows(token) or [])], ["花子のメモ"], "the second user sees the own memo")
    t.equal([r[2] for r in m.memo_rows(hanako)], ["花子のメモ"], "the memo is in the second user's file")
    t.check("花子のメモ" not in [r["cells"][0] for r in (m.rows(sessions[taro][0]) or [])],
            "the first user does not see it")
    t.equal(m.memo_rows(taro), before, "the second user's add changed nothing of the first user's")


def check_rollback(t, m, taro, hanako, sessions, first):
    token = sessions[taro][0]
    before_rows = m.memo_rows(taro)
    before_dirs = m.record_dirs(taro)
    # A commit that can't finish: another process reads the user's private
    # file, and the busy time-out is short.
    m.set_db_timeout(1)
    try:
        with ReadTransaction(m.private_db(taro)):
            answer = m.add(token, "書けないメモ", "", ("残らない.bin", os.urandom(40000)))
            m.message_is(answer, -10024, "add whose commit can't finish")
            answer = m.post(token, [("pg", "delete"), ("id", first), ("zemtaconfirm", "1")])
            m.message_is(answer, -10024, "delete whose commit can't finish")
    finally:
        m.set_db_timeout(30)
    t.equal(m.memo_rows(taro), before_rows, "the failed add and delete left the memos as they were")
    # Regression: the rollback removed the file column's directory and left
    # the record's own, empty, behind.
    t.equal(m.record_dirs(taro), before_dirs, "the failed add left no attachment directory")
    t.check(m.stored_file(taro, first) == ATTACHMENT, "the failed delete left the attachment")
    m.no_uploads_left("after the failed commits")

    # A failure in the middle: the record is inserted, then its attachment
    # can't be moved into place (the table's directory is a file).
    token = sessions[hanako][0]
    before_rows = m.memo_rows(hanako)
    table_dir = os.path.join(m.file_dir, "user", hanako, MEMO_TABLE)
    kept = table_dir + ".kept"
    os.rename(table_dir, kept)
    try:
        with open(table_dir, "w") as f:
            f.write("not a directory\n")
        answer = m.add(token, "置けないメモ", "", ("置けない.bin", os.urandom(20000)))
        m.message_is(answer, -30010, "add whose attachment can't be stored")
    finally:
        os.remove(table_dir)
        os.rename(kept, table_dir)
    t.equal(m.memo_rows(hanako), before_rows, "the add whose attachment failed stored no memo")
    m.no_uploads_left("after the failed attachment")


def check_cross_site(t, m, user, token, first):
    before = m.memo_rows(user)
    reports = m.server.reports()
    sibling = "http://127.0.0.1:%d" % (m.server.port + 1)
    for what, headers in (("Origin of another host", {"Origin": "http://evil.example"}),
                          ("Origin of another port", {"Origin": "http://127.0.0.1:1"}),
                          ("Origin of another scheme", {"Origin": m.server.url("").replace("http:", "https:")}),
                          ("Origin null", {"Origin": "null"}),
                          ("Sec-Fetch-Site cross-site", {"Sec-Fetch-Site": "cross-site"}),
                          # Regression: a page of another port of the same host
                          # (same site, another origin) added and deleted memos.
                          ("another port of the same site", {"Sec-Fetch-Site": "same-site", "Origin": sibling})):
        answer = m.add(token, "よそのメモ", "", ("よそ.bin", b"evil"), headers=headers)
        m.message_is(answer, -20030, "add posted with " + what)
        answer = m.request("POST", PROGRAM, token, urllib.parse.urlencode(
            [("pg", "delete"), ("id", first), ("zemtaconfirm", "1")]), headers=headers)
        m.message_is(answer, -20030, "confirmed delete posted with " + what)
    # Regression: a GET, which a link or an image of another site's page
    # makes without any header naming that page, added and deleted memos.
    m.message_is(m.get(token, pg="add", title="リンクのメモ"), 30004, "add as a GET")
    m.message_is(m.get(token, pg="delete", id=first, zemtaconfirm="1"), 30004, "confirmed delete as a GET")
    m.message_is(m.get(token, pg="delete", id=first), 30001, "delete as a GET: the confirmation page")
    t.equal(m.memo_rows(user), before, "cross-site posts and GETs changed no memo")
    t.equal(m.server.reports(), reports, "cross-site posts left no error report")
    t.check(m.stored_file(user, first) == ATTACHMENT, "cross-site posts and GETs left the attachment")
    m.no_uploads_left("after the cross-site posts")


# Regression: a body of many tiny uploads made as many files in tmp/ before
# the session was looked at. Over the part or upload limit an add fails with
# its own code, stores nothing and leaves nothing in tmp/.
def check_form_limits(t, m, user, token):
    before = m.memo_rows(user)
    reports = m.server.reports()
    for what, extra, code in (("101 attachments", [("attach", ("a.bin", b"z"))] * 101, -10119),
                              ("1,001 fields", [("f", "v")] * 1001, -10118)):
        for session in (token, None):
            content_type, body = multipart([("pg", "add"), ("title", "多すぎるメモ")] + extra)
            answer = m.request("POST", PROGRAM, session, body, content_type)
            how = what + (" with a session" if session else " without a session")
            m.message_is(answer, code, how)
            m.no_uploads_left(how)
    t.equal(m.memo_rows(user), before, "forms over the limits stored no memo")
    t.equal(m.server.reports(), reports, "forms over the limits left no error report")


def check_concurrent_adds(t, m, user, token):
    before = {r[0] for r in m.memo_rows(user)}
    start = threading.Barrier(CLIENTS)
    answers = [None] * CLIENTS
    contents = [os.urandom(3000 + i) for i in range(CLIENTS)]

    def client(i):
        start.wait()
        try:
            answers[i] = m.add(token, "同時 %02d" % i, "", ("同時%02d.bin" % i, contents[i]))
        except OSError as e:
            answers[i] = Answer(0, {}, str(e).encode())

    threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    ok = [a.status == 302 for a in answers]
    t.check(all(ok), "%d concurrent adds for one user all succeeded" % CLIENTS,
            [(i, a.status, a.page().message if a.status == 200 else a.body[:200]) for i, a in enumerate(answers)
             if a.status != 302])
    rows = [r for r in (m.rows(token) or []) if r["id"] not in before]
    titles = sorted(r["cells"][0] for r in rows)
    t.equal(titles, ["同時 %02d" % i for i in range(CLIENTS)], "the list holds every concurrent memo once")
    t.equal(len({r["id"] for r in rows}), CLIENTS, "the concurrent memos have distinct ids")
    for r in rows:
        i = int(r["cells"][0].split()[1])
        if m.stored_file(user, r["id"]) != contents[i]:
            t.check(False, "concurrent memo %d has its own attachment" % i)
            break
    else:
        t.check(True, "every concurrent memo has its own attachment")
    m.no_uploads_left("after the concurrent adds")


def check_sessions(t, m, user, sessions, first):
    token, url = sessions[user]
    before = m.memo_rows(user)
    reports = m.server.reports()
    # A token of the right form that no session has, and other values.
    forged = token[:-4] + ("AAAA" if token[-4:] != "AAAA" else "BBBB")
    for what, cookie in (("forged session", forged), ("garbage session", "../../zemtadata/app"),
                         ("empty session", "")):
        m.message_is(m.get(cookie, pg="list"), -10011, what + ": list")
        m.message_is(m.request("GET", PROGRAM + "?pg=list&rssid=" + urllib.parse.quote(cookie)), -10011,
                     what + " as rssid: list")
        m.message_is(m.add(cookie, "偽のメモ", "", ("偽.bin", b"x")), -10011, what + ": add")
        m.message_is(m.get(cookie, pg="file", id=first), -10011, what + ": file")
    m.message_is(m.get(None, pg="list"), -10011, "no session: list")
    m.message_is(m.request("GET", PROGRAM, None, lang="en"), -10011, "no session: list (en)", lang="en")
    m.message_is(m.post(None, [("pg", "delete"), ("id", first), ("zemtaconfirm", "1")]), -10011,
                 "no session: confirmed delete")
    # A session purged: a new session of the user purges the old ones
    # (--keep-days 0, which ends today's sessions too only with
    # --purge-recent), and the old token is no one's any more.
    refused = subprocess.run([m.admin_command, "start-session", "--keep-days", "0", user, m.server.installation],
                             capture_output=True, text=True, timeout=60)
    t.equal(refused.returncode, 2, "start-session --keep-days 0 without --purge-recent is refused")
    t.check(m.rows(token) is not None, "a refused purge leaves the session")
    fresh, _ = m.admin("start-session", "--keep-days", "0", "--purge-recent", user, m.server.installation).split()
    m.message_is(m.get(token, pg="list"), -10011, "purged session: list")
    m.message_is(m.request("GET", urllib.parse.urlsplit(url).path + "?" + urllib.parse.urlsplit(url).query),
                 -10011, "purged session: its rssid URL")
    m.message_is(m.post(token, [("pg", "delete"), ("id", first), ("zemtaconfirm", "1")]), -10011,
                 "purged session: confirmed delete")
    t.check(m.rows(fresh) is not None, "the new session lists the memos")
    t.equal(m.memo_rows(user), before, "requests without a valid session changed nothing")
    # Regression: every request without a session left a report file.
    t.equal(m.server.reports(), reports, "requests without a valid session left no error report")
    m.no_uploads_left("after the refused sessions")


if __name__ == "__main__":
    main()
