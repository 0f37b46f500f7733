"""The example program zemtamemo.exe in a real browser: headless Chromium
against lighttpd on 127.0.0.1, over an installation laid out by
scripts/lay-out.sh (which puts zemtamemo.exe beside zemtajsxml.exe). Users and
sessions come from the administrator's command; the session token is the
cookie "zemtasid".

In Japanese and in English: the memo list with the columns of its view, a
new memo with an attachment through the multipart form, the attachment
downloaded under its original name with equal bytes, deletion through the
confirmation page (cancel, then OK), and the error pages. Then: the sort
choice kept by the SELECT, the columns following the view's metadata,
hostile values in every parameter the screens echo, and forms posted from
another site.

    /usr/bin/python3 e2e/memo_browser_test.py BINARY_DIR SOURCE_DIR

Exit 0 passed, 1 failed, 77 skipped (no Chromium, driver or Selenium).
Screenshots go to BINARY_DIR/e2e/artifacts/memo/.
"""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

PROGRAM = "/cgi-bin/zemtamemo.exe"
MEMO_TABLE = "ZEMTA_TBL000000000021"
MEMO_VIEW = "1j0537difsoy"
# Codes of the program's answers (examples/memo/cmsappmemo.h) and the
# framework's.
CONFIRM_DELETE, NO_TITLE, NOT_FOUND, UNKNOWN_COMMAND = 30001, 30002, 30003, 30004
NOT_AUTHENTICATED, CROSS_SITE = -10011, -20030
# The templates' own texts (sample/zemtapage/<lang>/).
PAGE = {
    "ja": {"list": "メモ", "form": "新しいメモ", "empty": "メモはまだありません。", "confirm": "確認",
           "warn": "お知らせ", "error": "エラー", "ok": "実行する", "sorts": ["新しい順", "古い順", "タイトル順"]},
    "en": {"list": "Memos", "form": "New memo", "empty": "There are no memos yet.", "confirm": "Confirmation",
           "warn": "Notice", "error": "Error", "ok": "OK", "sorts": ["Newest first", "Oldest first", "By title"]},
}
# Anything that would run sets a global. At most 100 characters, the title
# field's length.
PAYLOAD = "\"'><script>__pwned=1</script><img src=x onerror=__pwned=2><a href=\"javascript:__pwned=3\">x</a>$id$"
assert len(PAYLOAD) <= 100
# A file name: no "/" on this system, and the decoder keeps only what follows
# the last "\", "/" or ":". Chromium sends '"' as "%22".
FILE_PAYLOAD = "'><img src=x onerror=window.__pwned=5><b>$id$ & javascript;x.txt"
FILE_PAYLOAD_SENT = FILE_PAYLOAD.replace('"', "%22")


class Memos:
    """What the test knows of the installation: users, sessions, the
    databases (read directly, never through the program)."""

    def __init__(self, server):
        self.server = server
        self.admin = os.path.join(server.run_dir, "bin", "zemtaadmin")
        self.db_dir = os.path.join(server.share, "db")

    def run_admin(self, *args):
        done = subprocess.run([self.admin] + list(args), capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("zemtaadmin %s: %s" % (" ".join(args), done.stderr))
        return done.stdout.splitlines()

    def add_user(self, login):
        """A new user and a session of it: (user id, session token)."""
        user = self.run_admin("add-user", "--login", login, self.server.installation)[0]
        token = self.run_admin("start-session", "--url", self.server.url(PROGRAM), user,
                               self.server.installation)[0]
        return user, token

    def rows(self, user, sql="SELECT ID, COL000000001, COL000000003 FROM %s ORDER BY ID" % MEMO_TABLE):
        uri = "file:%s?mode=ro" % os.path.join(self.db_dir, "zemtapri%s.db" % user)
        with sqlite3.connect(uri, uri=True) as db:
            return db.execute(sql).fetchall()

    def common(self, sql, args=()):
        """Runs sql on the common file (the test's own metadata changes)."""
        db = sqlite3.connect(os.path.join(self.db_dir, "zemtacom.db"))
        try:
            with db:
                result = db.execute(sql, args).fetchall()
        finally:
            db.close()
        return result

    def column_names(self, lang):
        """The view's column names in lang, in the view's order, from the
        metadata."""
        return [r[0] for r in self.common(
            "SELECT l.NAME FROM ZEMTATM_VIEWCOLMN v JOIN ZEMTATM_LCOLUMN l"
            " ON l.TABLE_ID = v.TABLE_ID AND l.COLUMN_ID = v.COLUMN_ID AND l.LANG_ID = ?"
            " WHERE v.VIEW_ID = ? AND v.COLVIEW = '1' ORDER BY v.COLSEQNO", (lang, MEMO_VIEW))]

    def attachment_dir(self, user, memo):
        return os.path.join(self.server.installation, "zemtafile", "user", user, "000000000021", memo)


def main():
    browser.require_browser()
    binary_dir, source_dir = sys.argv[1], sys.argv[2]
    memo_program = os.path.join(binary_dir, "examples", "memo", "zemtamemo.exe")
    if not os.access(memo_program, os.X_OK):
        raise RuntimeError("program not built: " + memo_program)
    artifacts = os.path.join(binary_dir, "e2e", "artifacts", "memo")
    t = browser.Failures()
    started = time.monotonic()
    files = tempfile.mkdtemp(prefix="zemta-memo-files-")
    downloads = tempfile.mkdtemp(prefix="zemta-memo-downloads-")
    try:
        with browser.Server(binary_dir, source_dir) as server:
            t.check(os.access(os.path.join(server.installation, "zemtamemo.exe"), os.X_OK),
                    "lay-out put zemtamemo.exe beside zemtajsxml.exe")
            print("%s (%s) on port %d" % (server.kind, server.mode, server.port), flush=True)
            memos = Memos(server)
            taro = memos.add_user("taro")
            jane = memos.add_user("jane")
            with browser.Browser(accept_language="ja", download_dir=downloads, artifact_dir=artifacts) as b:
                for lang in ("ja", "en"):
                    step = time.monotonic()
                    check_flow(t, b, server, memos, taro if lang == "ja" else jane, lang, files, downloads)
                    print("flow %s took %.1f s" % (lang, time.monotonic() - step), flush=True)
                step = time.monotonic()
                check_sort(t, b, server, memos, taro)
                check_view_columns(t, b, server, memos, taro, files)
                check_errors(t, b, server, memos, taro, jane, files)
                check_hostile_values(t, b, server, memos, taro, files, downloads)
                check_cross_site(t, b, server, memos, taro)
                print("other checks took %.1f s" % (time.monotonic() - step), flush=True)
            server.check_no_sanitizer_report(t)
    finally:
        shutil.rmtree(files, ignore_errors=True)
        shutil.rmtree(downloads, ignore_errors=True)
    print("browser test took %.1f s" % (time.monotonic() - started), flush=True)
    t.exit()


# ---------------------------------------------------------------- helpers

def sign_in(b, server, token, lang_cookie=None):
    """The session as the cookie "zemtasid" of the program's site (and the
    "lang" cookie when given); other cookies go."""
    b.get(server.url("/zemtaroot/css/config/all.css"))
    b.driver.delete_all_cookies()
    if token:
        b.driver.add_cookie({"name": "zemtasid", "value": token, "path": "/"})
    if lang_cookie:
        b.driver.add_cookie({"name": "lang", "value": lang_cookie, "path": "/"})


def list_url(server, query=""):
    return server.url(PROGRAM + ("?" + query if query else ""))


def rows(b):
    """The list's rows: (id, [cell texts]) without the action cell."""
    return [(r.get_attribute("data-id"), [browser.text(c) for c in r.find_elements("css selector", "td:not(.memoaction)")])
            for r in b.find_all("tr.memo")]


def row_of(b, title):
    for r in b.find_all("tr.memo"):
        if browser.text(r.find_element("css selector", "td")) == title:
            return r
    return None


def add_memo(b, server, title, body="", attachment=None):
    """Fills and sends the new memo's form from the list; returns after the
    redirect."""
    b.get(list_url(server))
    b.click(b.find("#new"))
    b.find("#title").send_keys(title)
    if body:
        b.find("#text").send_keys(body)
    if attachment:
        b.find("#attach").send_keys(attachment)
    b.click(b.find("#save"))


def check_message_page(t, b, server, lang, code, page, what):
    if not t.check(bool(b.find_all("h1.msghead")), what + ": a message page", b.driver.current_url):
        return
    t.equal(b.script("return document.documentElement.lang;"), lang, what + ": page language")
    t.equal(browser.text(b.find("h1.msghead")), PAGE[lang][page], what + ": " + page + " page")
    t.equal(browser.text(b.find("#msg")), browser.message(server.source_dir, lang, code), what + ": message %d" % code)


def make_file(directory, name, data):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def wait_for_download(directory, name, timeout=15):
    """The bytes of directory/name once Chromium has finished it, or None."""
    path = os.path.join(directory, name)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and not any(f.endswith(".crdownload") for f in os.listdir(directory)):
            with open(path, "rb") as f:
                return f.read()
        time.sleep(0.1)
    return None


def fetch(url, token=None, data=None, headers=None):
    """An answer to a plain client (no Sec-Fetch-Site, no Origin unless
    given): (status, headers with UTF-8 values, body)."""
    request = urllib.request.Request(url, data=data, headers=dict(headers or {}))
    if token:
        request.add_header("Cookie", "zemtasid=" + token)

    class NoRedirect(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args):
            return None

    opener = urllib.request.build_opener(NoRedirect)
    try:
        with opener.open(request, timeout=20) as answer:
            status, raw, body = answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as e:
        status, raw, body = e.code, e.headers, e.read()
    decoded = {k: v.encode("latin-1").decode("utf-8", "replace") for k, v in raw.items()}
    return status, decoded, body


# ---------------------------------------------------------------- the flow

def check_flow(t, b, server, memos, session, lang, files, downloads):
    user, token = session
    what = "flow " + lang
    if lang == "ja":
        b.set_accept_language("ja,en;q=0.5")
        sign_in(b, server, token)
    else:
        # The "lang" cookie comes before the browser's Japanese.
        b.set_accept_language("ja")
        sign_in(b, server, token, lang_cookie="en")
        what += " (lang cookie)"
    b.get(list_url(server))
    t.equal(b.script("return document.documentElement.lang;"), lang, what + ": list in the user's language")
    t.equal(browser.text(b.find("h1")), PAGE[lang]["list"], what + ": list heading")
    headers = [browser.text(h) for h in b.find_all("#memos thead th")]
    t.equal(headers, memos.column_names(lang) + [""], what + ": columns named by the view's metadata")
    t.equal(headers[:2], {"ja": ["タイトル", "添付ファイル"], "en": ["Title", "Attachment"]}[lang],
            what + ": column names of the sample")
    t.equal(browser.text(b.find("#empty")), PAGE[lang]["empty"], what + ": empty list says so")
    t.equal(browser.text(b.find("#count")), "0", what + ": no memo counted")
    t.equal(b.computed_style("table.memolist th", "background-color"), "rgb(228, 231, 235)",
            what + ": stylesheet applies to the list")
    b.screenshot("list-empty-" + lang)

    # A new memo through the form, with an attachment of every byte value.
    b.click(b.find("#new"))
    t.equal(browser.text(b.find("h1")), PAGE[lang]["form"], what + ": form heading")
    t.equal(b.find("#memoform").get_attribute("enctype"), "multipart/form-data", what + ": form is multipart")
    b.screenshot("form-" + lang)
    name = {"ja": "議事録 第1回.dat", "en": "minutes — 会議 2.dat"}[lang]
    data = bytes(range(256)) * 40 + "終わり\r\n".encode("utf-8")
    title = {"ja": "会議のメモ", "en": "Meeting memo"}[lang]
    b.find("#title").send_keys(title)
    b.find("#text").send_keys("1行目\n2行目")
    b.find("#attach").send_keys(make_file(files, name, data))
    b.click(b.find("#save"))
    t.equal(b.driver.current_url, list_url(server) + "?", what + ": the post redirects to the list")
    listed = rows(b)
    t.equal([cells for _, cells in listed], [[title, name]], what + ": the list shows the new memo")
    t.equal(browser.text(b.find("#count")), "1", what + ": one memo counted")
    t.check(not b.find_all("#empty"), what + ": no empty-list text")
    memo = listed[0][0] if listed else ""
    t.equal(memos.rows(user), [(memo, title, name)], what + ": stored as shown")
    b.screenshot("list-added-" + lang)

    # The attachment under its original name, as the browser saves it.
    link = b.find("a.memofile")
    t.equal(link.get_attribute("href"), server.url(PROGRAM + "?pg=file&id=" + memo), what + ": download address")
    link.click()
    got = wait_for_download(downloads, name)
    t.check(got is not None, what + ": downloaded as " + name, os.listdir(downloads))
    t.check(got == data, what + ": downloaded bytes equal the uploaded ones",
            "%s bytes" % (len(got) if got is not None else None))
    # The headers the browser got, asked again with its user agent.
    agent = b.script("return navigator.userAgent;")
    status, headers, body = fetch(link.get_attribute("href"), token, headers={"User-Agent": agent})
    t.equal((status, body == data), (200, True), what + ": download answer")
    t.equal(headers.get("Content-Type"), "application/unknown", what + ": offered for saving")
    t.equal(headers.get("Content-Disposition"),
            "attachment; filename=\"%s\"; filename*=UTF-8''%s" % (name, urllib.parse.quote(name, safe="")),
            what + ": Content-Disposition with filename*")
    t.equal(headers.get("X-Content-Type-Options"), "nosniff", what + ": no type sniffing")

    # Deleting: the confirmation page; cancel goes back, OK deletes.
    b.click(row_of(b, title).find_element("css selector", ".memodelete button"))
    check_message_page(t, b, server, lang, CONFIRM_DELETE, "confirm", what + ": delete")
    hidden = b.script("return Array.from(document.querySelectorAll('input[type=hidden]'))"
                      ".map(i => [i.name, i.value]);")
    t.equal([tuple(h) for h in hidden], [("pg", "delete"), ("id", memo)],
            what + ": confirmation re-posts the request")
    t.equal(b.find("input[name=zemtaconfirm]").get_attribute("value"), PAGE[lang]["ok"], what + ": OK button")
    t.equal(b.find("#cancel").get_attribute("href"), "javascript:history.back();", what + ": cancel goes back")
    b.screenshot("confirm-" + lang)
    b.click(b.find("#cancel"))
    t.equal(b.driver.current_url, list_url(server) + "?", what + ": cancel returns to the list")
    t.equal([cells for _, cells in rows(b)], [[title, name]], what + ": cancel keeps the memo")
    directory = memos.attachment_dir(user, memo)
    t.check(os.path.isdir(directory), what + ": attachment stored", directory)
    b.click(row_of(b, title).find_element("css selector", ".memodelete button"))
    b.click(b.find("input[name=zemtaconfirm]"))
    t.equal(b.driver.current_url, list_url(server) + "?", what + ": deletion redirects to the list")
    t.equal(rows(b), [], what + ": the list no longer shows the memo")
    t.equal(browser.text(b.find("#empty")), PAGE[lang]["empty"], what + ": list empty again")
    t.equal(memos.rows(user), [], what + ": memo deleted")
    t.check(not os.path.exists(directory), what + ": attachment removed", directory)
    b.screenshot("list-deleted-" + lang)


def check_sort(t, b, server, memos, session):
    """Three memos made in the order b, c, a; the SELECT keeps the choice."""
    user, token = session
    b.set_accept_language("ja")
    sign_in(b, server, token)
    for title in ("b", "c", "a"):
        add_memo(b, server, title)
    orders = {"1": ["a", "c", "b"], "2": ["b", "c", "a"], "3": ["a", "b", "c"]}
    from selenium.webdriver.support.ui import Select
    for value in ("2", "3", "1"):
        choice = PAGE["ja"]["sorts"][int(value) - 1]
        Select(b.find("#sort")).select_by_visible_text(choice)
        b.click(b.find("#sortapply"))
        t.equal(b.driver.current_url, list_url(server, "pg=list&sort=" + value), "sort %s: address" % value)
        t.equal([cells[0] for _, cells in rows(b)], orders[value], "sort %s (%s): order" % (value, choice))
        t.equal(b.script("return document.getElementById('sort').value;"), value, "sort %s: SELECT keeps it" % value)
        t.equal(b.script("return Array.from(document.querySelectorAll('#sort option'))"
                         ".filter(o => o.defaultSelected).map(o => o.value);"), [value],
                "sort %s: one option marked SELECTED" % value)
        b.screenshot("list-sort-%s" % value)
    # Anything else is the default order, and the SELECT says so.
    # (Values are trimmed as they are decoded: "2 " is "2".)
    for value in ("4", "0", "22", "-"):
        b.get(list_url(server, "sort=" + urllib.parse.quote(value)))
        t.equal(([cells[0] for _, cells in rows(b)], b.script("return document.getElementById('sort').value;")),
                (orders["1"], "1"), "sort %r: newest first" % value)
    t.equal(len(memos.rows(user)), 3, "sort: three memos stored")


def check_view_columns(t, b, server, memos, session, files):
    """The list's columns are the view's: a column added to the view
    (the memo text, before the attachment) appears in both languages."""
    user, token = session
    memos.common("UPDATE ZEMTATM_VIEWCOLMN SET COLSEQNO = 3 WHERE VIEW_ID = ? AND ID = 2", (MEMO_VIEW,))
    memos.common("INSERT INTO ZEMTATM_VIEWCOLMN (VIEW_ID, ID, TABLE_ID, COLUMN_ID, COLSEQNO, COLVIEW)"
                 " VALUES (?, 3, '000000000021', 2, 2, '1')", (MEMO_VIEW,))
    sign_in(b, server, token)
    add_memo(b, server, "with text", "本文 <b>です</b>", make_file(files, "列.txt", b"columns"))
    for lang, accept in (("ja", "ja"), ("en", "en-US,en;q=0.8")):
        b.set_accept_language(accept)
        b.get(list_url(server))
        headers = [browser.text(h) for h in b.find_all("#memos thead th")]
        t.equal(headers, memos.column_names(lang) + [""], "view with text (%s): columns from the metadata" % lang)
        t.equal(len(headers), 4, "view with text (%s): three columns and the action" % lang)
        b.screenshot("list-columns-" + lang)
    row = row_of(b, "with text")
    cells = [browser.text(c) for c in row.find_elements("css selector", "td:not(.memoaction)")] if row else []
    t.equal(cells, ["with text", "本文 <b>です</b>", "列.txt"], "view with text: cells in the view's order")
    t.equal(len(row.find_elements("css selector", "td a.memofile")) if row else 0, 1,
            "view with text: the attachment column stays a link")
    b.set_accept_language("ja")


# ---------------------------------------------------------------- errors

def check_errors(t, b, server, memos, taro, jane, files):
    # Another user's memo.
    b.set_accept_language("ja")
    sign_in(b, server, jane[1])
    add_memo(b, server, "jane's memo", attachment=make_file(files, "jane.txt", b"jane"))
    other = [m for m in memos.rows(jane[0]) if m[1] == "jane's memo"][0][0]
    for lang, accept, cookie in (("ja", "ja", None), ("en", "en-US,en;q=0.8", None), ("en", "ja", "en")):
        how = "%s (%s)" % (lang, "lang cookie" if cookie else "Accept-Language " + accept)
        b.set_accept_language(accept)
        # No session, a forged one, an ended one's look-alike.
        for name, token in (("no session", None), ("forged session", taro[1][:-4] + "AAAA"),
                            ("junk session", "x")):
            sign_in(b, server, token, lang_cookie=cookie)
            b.get(list_url(server))
            check_message_page(t, b, server, lang, NOT_AUTHENTICATED, "warn", name + " " + how)
            t.check(not b.find_all("#memos"), name + " " + how + ": no list", b.driver.page_source[:300])
            if name == "no session":
                b.screenshot("error-session-" + lang + ("-cookie" if cookie else ""))
        sign_in(b, server, taro[1], lang_cookie=cookie)
        before = memos.rows(taro[0])
        # An empty title: the browser's own check is taken away first.
        b.get(list_url(server, "pg=new"))
        b.script("document.getElementById('title').removeAttribute('required');")
        b.find("#text").send_keys("no title")
        b.click(b.find("#save"))
        check_message_page(t, b, server, lang, NO_TITLE, "warn", "empty title " + how)
        b.screenshot("error-title-" + lang + ("-cookie" if cookie else ""))
        # Another user's memo and one that does not exist.
        for name, memo in (("other user's memo", other), ("missing memo", "zzzzzzzzzzzz"),
                           ("malformed id", "../../x")):
            b.get(list_url(server, "pg=file&id=" + urllib.parse.quote(memo)))
            check_message_page(t, b, server, lang, NOT_FOUND, "warn", name + " download " + how)
            b.get(server.post_page("delete.html", PROGRAM, [["pg", "delete"], ["id", memo]]))
            b.wait_for_url(list_url(server))
            b.click(b.find("input[name=zemtaconfirm]"))
            check_message_page(t, b, server, lang, NOT_FOUND, "warn", name + " delete " + how)
        b.screenshot("error-notfound-" + lang + ("-cookie" if cookie else ""))
        b.get(list_url(server, "pg=nosuch"))
        check_message_page(t, b, server, lang, UNKNOWN_COMMAND, "warn", "unknown command " + how)
        t.equal(memos.rows(taro[0]), before, "errors " + how + ": nothing changed")
    t.equal([m[1] for m in memos.rows(jane[0])], ["jane's memo"], "errors: the other user's memo kept")
    b.set_accept_language("ja")


# ---------------------------------------------------------------- hostile values

def inert(t, b, what, links=None):
    """Nothing of the request ran, became an element or an address."""
    time.sleep(0.3)  # an image error handler would run after the load
    t.equal(b.script("return window.__pwned === undefined ? 'none' : String(window.__pwned);"), "none",
            what + ": no script ran")
    t.equal(b.script("return document.querySelectorAll('script, img, svg, iframe, b').length;"), 0,
            what + ": no element made from the request")
    hrefs = b.script("return Array.from(document.links).map(a => a.getAttribute('href'));")
    if links is not None:
        t.equal(hrefs, links, what + ": links keep their addresses")
    t.check(all(h == "javascript:history.back();" or not h.lower().startswith("javascript:") for h in hrefs),
            what + ": no request value became an address", hrefs)


def check_hostile_values(t, b, server, memos, session, files, downloads):
    user, token = session
    b.set_accept_language("ja")
    sign_in(b, server, token)
    # Title, text and the attachment's name through the form (the view now
    # shows the text as well).
    add_memo(b, server, PAYLOAD, PAYLOAD, make_file(files, FILE_PAYLOAD, b"hostile"))
    row = row_of(b, PAYLOAD)
    t.check(row is not None, "hostile memo listed", [cells for _, cells in rows(b)])
    memo = row.get_attribute("data-id") if row else ""
    program = "zemtamemo.exe"
    links = [program + "?pg=new"] + [program + "?pg=file&id=" + m for m, _ in rows(b)]
    inert(t, b, "list with hostile memo", links)
    cells = [browser.text(c) for c in row.find_elements("css selector", "td:not(.memoaction)")] if row else []
    t.equal(cells, [PAYLOAD, PAYLOAD, FILE_PAYLOAD_SENT], "hostile memo: title, text and file name shown as text")
    t.equal(b.find("#sort").get_attribute("name"), "sort", "hostile memo: form controls untouched")
    b.screenshot("hostile-list")
    # The download's name: quoted, no header of its own.
    status, headers, body = fetch(server.url(PROGRAM + "?pg=file&id=" + memo), token,
                                  headers={"User-Agent": b.script("return navigator.userAgent;")})
    quoted = FILE_PAYLOAD_SENT.replace("\\", "\\\\").replace('"', '\\"')
    t.equal((status, body, headers.get("Content-Disposition")),
            (200, b"hostile", "attachment; filename=\"%s\"; filename*=UTF-8''%s"
             % (quoted, urllib.parse.quote(FILE_PAYLOAD_SENT, safe=""))), "hostile file name: download headers")

    # sort, pg and id in the address.
    b.get(list_url(server, urllib.parse.urlencode({"sort": PAYLOAD})))
    inert(t, b, "hostile sort", links)
    t.equal(b.script("return document.getElementById('sort').value;"), "1", "hostile sort: default choice")
    b.get(list_url(server, urllib.parse.urlencode({"pg": PAYLOAD})))
    check_message_page(t, b, server, "ja", UNKNOWN_COMMAND, "warn", "hostile pg")
    inert(t, b, "hostile pg", ["javascript:history.back();"])
    b.get(list_url(server, urllib.parse.urlencode({"pg": "file", "id": PAYLOAD})))
    check_message_page(t, b, server, "ja", NOT_FOUND, "warn", "hostile id download")
    inert(t, b, "hostile id download", ["javascript:history.back();"])
    # Every parameter at once on the confirmation page (a name holds no "=":
    # a pair is cut at its first one once decoded), which writes them all
    # back as hidden inputs, then confirmed.
    params = [["cmd", "delete"], ["pg", PAYLOAD], ["id", PAYLOAD], ["sort", PAYLOAD], ["title", PAYLOAD],
              ["text", PAYLOAD], [PAYLOAD[:40].replace("=", ""), PAYLOAD]]
    b.get(server.post_page("hostile.html", PROGRAM, params))
    b.wait_for_url(list_url(server))
    check_message_page(t, b, server, "ja", CONFIRM_DELETE, "confirm", "hostile confirmation")
    inert(t, b, "hostile confirmation", ["javascript:history.back();"])
    hidden = b.script("return Array.from(document.querySelectorAll('input[type=hidden]'))"
                      ".map(i => [i.name, i.value]);")
    t.equal(hidden, params, "hostile confirmation: hidden inputs hold the values as sent")
    b.screenshot("hostile-confirm")
    b.click(b.find("input[name=zemtaconfirm]"))
    check_message_page(t, b, server, "ja", NOT_FOUND, "warn", "hostile confirmation sent")
    inert(t, b, "hostile confirmation sent", ["javascript:history.back();"])
    t.check(any(m[0] == memo for m in memos.rows(user)), "hostile values: the memo is still there")


# ---------------------------------------------------------------- other sites

def check_cross_site(t, b, server, memos, session):
    user, token = session
    b.set_accept_language("ja")
    sign_in(b, server, token)
    before = memos.rows(user)
    victim = before[0][0]
    # Pages of another site ("localhost" is not "127.0.0.1") with the forms
    # of the program: a new memo (multipart, as the program's own form) and
    # a confirmed deletion. With "rssid" the request carries the session
    # whatever the browser does with the cookie, so only the site check can
    # refuse it.
    forms = {
        "add": (True, [("pg", "add"), ("title", "from another site")]),
        "delete": (False, [("pg", "delete"), ("id", victim), ("zemtaconfirm", "1")]),
    }
    for name, (multipart, fields) in forms.items():
        for with_session in (False, True):
            inputs = fields + ([("rssid", token)] if with_session else [])
            server.write_static("xsite-%s.html" % name, browser.form_page(server.url(PROGRAM), inputs, multipart))
            what = "cross-site %s%s" % (name, " with rssid" if with_session else "")
            b.get(server.url("/xsite-%s.html" % name, host="localhost"))
            b.click(b.find("#send"))
            if with_session:
                check_message_page(t, b, server, "ja", CROSS_SITE, "error", what)
            else:
                # Whether Chromium sends the cookie along is its own choice
                # (SameSite); either way the post is refused.
                t.check(bool(b.find_all("h1.msghead")), what + ": message page", b.driver.page_source[:300])
                t.check(browser.text(b.find("#msg")) in (browser.message(server.source_dir, "ja", CROSS_SITE),
                                                 browser.message(server.source_dir, "ja", NOT_AUTHENTICATED)),
                        what + ": refused", browser.text(b.find("#msg")))
            t.equal(memos.rows(user), before, what + ": nothing changed")
            b.screenshot("cross-site-%s%s" % (name, "-rssid" if with_session else ""))
    # A client that names another site in Origin.
    for name, fields in (("add", [("pg", "add"), ("title", "from another site")]),
                         ("delete", [("pg", "delete"), ("id", victim), ("zemtaconfirm", "1")])):
        status, headers, body = fetch(server.url(PROGRAM), token, urllib.parse.urlencode(fields).encode(),
                                      {"Origin": "http://evil.example", "Accept-Language": "en"})
        page = body.decode("utf-8", "replace")
        t.check(status == 200 and browser.message(server.source_dir, "en", CROSS_SITE).replace(" ", "&nbsp;") in page,
                "Origin of another host (%s): refused with the message page" % name, page[-600:])
        t.equal(memos.rows(user), before, "Origin of another host (%s): nothing changed" % name)
    # A new memo or a confirmed deletion asked for by an address (an image
    # or a link of another page would do it for browsers that send no
    # Sec-Fetch-Site): the program's forms post, so it is no command of it.
    for name, query in (("deletion", "pg=delete&id=%s&zemtaconfirm=1" % victim), ("new memo", "pg=add&title=x")):
        status, headers, body = fetch(list_url(server, query), token, headers={"Accept-Language": "en"})
        page = body.decode("utf-8", "replace")
        t.check(status == 200 and browser.message(server.source_dir, "en", UNKNOWN_COMMAND).replace(" ", "&nbsp;")
                in page, name + " by GET: refused with the message page", page[-600:])
        t.equal(memos.rows(user), before, name + " by GET: nothing changed")


if __name__ == "__main__":
    main()
