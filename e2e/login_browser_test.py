"""The login program zemtalogin.exe in a real browser: headless Chromium
against lighttpd on 127.0.0.1, over an installation laid out by
scripts/lay-out.sh. Users and their passwords come from the administrator's
command; the browser gets its session only by logging in.

In Japanese and in English: the memo program without a session leads to the
login page, a wrong password is refused in the user's language, the right
one goes back to the memo program, a memo is added, the logout ends the
session and its cookies, and the back button then shows none of the user's
data. Meanwhile a second browser profile logs in as another user and sees
only its own memos.

    /usr/bin/python3 e2e/login_browser_test.py BINARY_DIR SOURCE_DIR

Exit 0 passed, 1 failed, 77 skipped (no Chromium, driver or Selenium).
Screenshots go to BINARY_DIR/e2e/artifacts/login/.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

MEMO = "/cgi-bin/zemtamemo.exe"
LOGIN = "/cgi-bin/zemtalogin.exe"
REFUSED, NOT_AUTHENTICATED = -10420, -10011
# The templates' own texts (sample/zemtapage/<lang>/).
PAGE = {
    "ja": {"login": "ログイン", "list": "メモ", "out": "ログアウトしました。", "empty": "メモはまだありません。"},
    "en": {"login": "Log in", "list": "Memos", "out": "You have logged out.", "empty": "There are no memos yet."},
}
USERS = {  # login id -> (password, language, the memo's title)
    "taro": ("たろうの パスワード", "ja", "たろうの会議メモ"),
    "jane": ("jane's password", "en", "Jane's meeting memo"),
    "hanako": ("hanako no pasu", "ja", "花子だけのメモ"),
}


def cookie_names(b):
    return sorted(c["name"] for c in b.driver.get_cookies())


def log_in(b, login, password):
    """Fills and sends the login form shown; returns after the next page."""
    b.find("#loginid").clear()
    b.find("#loginid").send_keys(login)
    b.find("#password").send_keys(password)
    b.click(b.find("#login"))


def add_memo(b, title):
    b.click(b.find("#new"))
    b.find("#title").send_keys(title)
    b.click(b.find("#save"))


def titles(b):
    return [browser.text(r.find_element("css selector", "td")) for r in b.find_all("tr.memo")]


def check_flow(t, b, server, login, artifacts_prefix):
    password, lang, title = USERS[login]
    what = "%s (%s)" % (login, lang)
    # No session: the memo program says so and leads to the login.
    b.get(server.url(MEMO + "?pg=list"))
    t.equal(browser.text(b.find("#msg")), browser.message(server.source_dir, lang, NOT_AUTHENTICATED),
            what + ": not logged in")
    b.screenshot(artifacts_prefix + "not-logged-in-" + lang)
    b.click(b.find("a#login"))
    t.equal(b.driver.current_url, server.url(LOGIN), what + ": the login page")
    t.equal(b.script("return document.documentElement.lang;"), lang, what + ": the login page in the user's language")
    t.equal(browser.text(b.find("h1")), PAGE[lang]["login"], what + ": login heading")
    t.equal(b.find("input[name=next]").get_attribute("value"), MEMO + "?pg=list",
            what + ": the page it came from is where it goes on")
    t.equal(cookie_names(b), ["zemtapre"], what + ": only the form's cookie before the login")
    t.equal(b.computed_style(".loginbox", "background-color"), "rgb(255, 255, 255)", what + ": stylesheet applies")
    b.screenshot(artifacts_prefix + "login-" + lang)

    # A wrong password: refused in the user's language, the login id kept.
    log_in(b, login, password + "x")
    t.equal(browser.text(b.find("#error")), browser.message(server.source_dir, lang, REFUSED), what + ": refused")
    t.equal(b.find("#loginid").get_attribute("value"), login, what + ": the login id typed back")
    t.equal(b.find("#password").get_attribute("value"), "", what + ": the password never")
    b.screenshot(artifacts_prefix + "refused-" + lang)

    # The right one: on to the memo list, with the session's two cookies.
    log_in(b, login.upper(), password)
    t.equal(b.driver.current_url, server.url(MEMO + "?pg=list"), what + ": back to the page it came from")
    t.equal(browser.text(b.find("h1")), PAGE[lang]["list"], what + ": the memo list")
    t.equal(cookie_names(b), ["zemtakey", "zemtasid"], what + ": the session's cookies, the form's gone")
    t.check(all(c["httpOnly"] and c.get("sameSite") == "Lax" and c["path"] == "/" for c in b.driver.get_cookies()),
            what + ": cookies HttpOnly, SameSite=Lax, the whole site", b.driver.get_cookies())
    t.equal(b.script("return document.cookie;"), "", what + ": no script reads them")
    before = titles(b)
    add_memo(b, title)
    t.equal(titles(b), [title] + before, what + ": the user's new memo listed")
    b.screenshot(artifacts_prefix + "memos-" + lang)
    return title


def check_logout(t, b, server, login, artifacts_prefix):
    _, lang, title = USERS[login]
    what = "%s (%s)" % (login, lang)
    b.click(b.find("#logout"))
    t.equal(b.driver.current_url, server.url(LOGIN), what + ": logout shows the login page")
    t.equal(browser.text(b.find("#loggedout")), PAGE[lang]["out"], what + ": logged out, it says")
    t.equal(cookie_names(b), ["zemtapre"], what + ": the session's cookies are gone")
    b.screenshot(artifacts_prefix + "logged-out-" + lang)
    # Back: the list was no-store, so the browser asks again and gets no data.
    b.driver.back()
    b.wait_loaded()
    source = b.driver.page_source
    t.check(title not in source, what + ": back after logout shows no memo", b.driver.current_url)
    t.equal(browser.text(b.find("#msg")), browser.message(server.source_dir, lang, NOT_AUTHENTICATED),
            what + ": back after logout: not logged in")
    b.screenshot(artifacts_prefix + "back-after-logout-" + lang)


def main():
    browser.require_browser()
    binary_dir, source_dir = sys.argv[1], sys.argv[2]
    for built in ("zemtalogin/zemtalogin.exe", "examples/memo/zemtamemo.exe"):
        if not os.access(os.path.join(binary_dir, built), os.X_OK):
            raise RuntimeError("program not built: " + built)
    artifacts = os.path.join(binary_dir, "e2e", "artifacts", "login")
    t = browser.Failures()
    started = time.monotonic()
    with browser.Server(binary_dir, source_dir) as server:
        print("lighttpd on port %d" % server.port, flush=True)
        for login, (password, _, _) in USERS.items():
            user = server.admin("add-user", "--login", login, server.installation).strip()
            server.admin("set-password", user, server.installation, stdin=password + "\n")
        for login in ("taro", "jane"):
            lang = USERS[login][1]
            with browser.Browser(accept_language=lang, artifact_dir=artifacts) as b:
                check_flow(t, b, server, login, "")
                # A second profile, another user, at the same time: each sees
                # only its own memos, before and after the other's logout.
                with browser.Browser(accept_language="ja", artifact_dir=artifacts) as other:
                    check_flow(t, other, server, "hanako", "other-%s-" % login)
                    other.get(server.url(MEMO))
                    t.equal(titles(other), [USERS["hanako"][2]] * (1 if login == "taro" else 2),
                            "hanako beside %s: only hanako's memos" % login)
                    b.get(server.url(MEMO))
                    t.equal(titles(b), [USERS[login][2]], login + " beside hanako: only %s's memos" % login)
                    check_logout(t, b, server, login, "")
                    other.get(server.url(MEMO))
                    t.equal(browser.text(other.find("h1")), PAGE["ja"]["list"],
                            "hanako stays logged in after %s's logout" % login)
                    check_logout(t, other, server, "hanako", "other-%s-" % login)
        t.equal(server.reports(), [], "no report file")
        server.check_no_sanitizer_report(t)
    print("browser test took %.1f s" % (time.monotonic() - started), flush=True)
    t.exit()


if __name__ == "__main__":
    main()
