"""Pages of another origin of the same site against the example program, in
headless Chromium: lighttpd serves zemtamemo.exe on one port of 127.0.0.1,
and a second port of 127.0.0.1 serves the other pages. To the browser the
two are the same site (it sends "Sec-Fetch-Site: same-site" and its cookies
along) but not the same origin.

- Forms of the program (a new memo, a confirmed deletion) posted from the
  other port with the victim's session are refused with -20030 and change
  nothing; the same forms from the program's own origin go through.
- The other port plants an attacker's session cookie with a narrower path
  (path=/cgi-bin/zemtamemo.exe), which the browser sends before the
  victim's own: the program answers as not logged in (-10011), and nothing
  the victim sends lands in the attacker's account.
- None of these refusals leaves an error report in the share.

    /usr/bin/python3 e2e/origin_browser_test.py BINARY_DIR SOURCE_DIR

Exit 0 passed, 1 failed, 77 skipped (no Chromium, driver or Selenium).
Screenshots go to BINARY_DIR/e2e/artifacts/origin/.
"""

import os
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import memo_browser_test as memo  # noqa: E402  (its installation helpers)

PROGRAM = memo.PROGRAM


def main():
    browser.require_browser()
    binary_dir, source_dir = sys.argv[1], sys.argv[2]
    artifacts = os.path.join(binary_dir, "e2e", "artifacts", "origin")
    t = browser.Failures()
    with browser.Server(binary_dir, source_dir) as server, browser.OtherOrigin() as sibling:
        if not os.access(os.path.join(server.installation, "zemtamemo.exe"), os.X_OK):
            raise RuntimeError("the lay-out did not put zemtamemo.exe beside zemtajsxml.exe (not built?)")
        print("%s (%s) on port %d, the other origin %s" % (server.kind, server.mode, server.port, sibling.url("/")),
              flush=True)
        memos = memo.Memos(server)
        victim = memos.add_user("victim")
        attacker = memos.add_user("attacker")
        reports = server.reports()
        with browser.Browser(accept_language="ja", artifact_dir=artifacts) as b:
            check_sibling_forms(t, b, server, sibling, memos, victim)
            check_planted_session(t, b, server, sibling, memos, victim, attacker)
        t.equal(server.reports(), reports, "the refusals left no error report")
        server.check_no_sanitizer_report(t)
    t.exit()


def send_form(b, address):
    """Opens the page at address and sends its form."""
    b.get(address)
    b.click(b.find("#send"))


# Regression: a page of another port of the same host posted the program's
# forms with the victim's session, and both were carried out.
def check_sibling_forms(t, b, server, sibling, memos, session):
    user, token = session
    memo.sign_in(b, server, token)
    memo.add_memo(b, server, "the victim's memo")
    before = memos.rows(user)
    victim_memo = before[0][0] if before else ""
    forms = {
        "add": ([("pg", "add"), ("title", "from the other port")], True),
        "confirmed delete": ([("pg", "delete"), ("id", victim_memo), ("zemtaconfirm", "1")], False),
    }
    for name, (fields, multipart) in forms.items():
        what = "%s from another port" % name
        send_form(b, sibling.page(name.replace(" ", "-") + ".html",
                                  browser.form_page(server.url(PROGRAM), fields, multipart)))
        memo.check_message_page(t, b, server, "ja", memo.CROSS_SITE, "error", what)
        t.equal(memos.rows(user), before, what + ": nothing changed")
        b.screenshot("sibling-" + name.replace(" ", "-"))
    # The same forms from the program's own origin go through: a new memo,
    # then its deletion.
    server.write_static("own-add.html", browser.form_page(server.url(PROGRAM), forms["add"][0], True))
    send_form(b, server.url("/own-add.html"))
    b.wait_for_url(memo.list_url(server))
    added = [r for r in memos.rows(user) if r not in before]
    t.equal([r[1] for r in added], ["from the other port"], "add from the own origin: stored")
    if added:
        server.write_static("own-delete.html", browser.form_page(
            server.url(PROGRAM), [("pg", "delete"), ("id", added[0][0]), ("zemtaconfirm", "1")]))
        send_form(b, server.url("/own-delete.html"))
        b.wait_for_url(memo.list_url(server))
    t.equal(memos.rows(user), before, "delete from the own origin: the new memo deleted")


# Regression: a page of another port set the attacker's session cookie for
# the program's path; the browser sent it before the victim's, and the
# victim worked in the attacker's account.
def check_planted_session(t, b, server, sibling, memos, victim, attacker):
    memo.sign_in(b, server, victim[1])
    memo.add_memo(b, server, "before the planted cookie")
    victim_before = memos.rows(victim[0])
    attacker_before = memos.rows(attacker[0])
    b.get(sibling.page("plant.html", """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>plant</title></head><body><script>
document.cookie = "zemtasid=%s; path=%s";
document.title = "planted";
</script></body></html>
""" % (attacker[1], PROGRAM)))
    t.equal(b.driver.title, "planted", "the other port's page ran")
    b.get(memo.list_url(server))
    sent = [c["value"] for c in b.driver.get_cookies() if c["name"] == "zemtasid"]
    t.equal(sorted(sent), sorted([victim[1], attacker[1]]), "the browser holds both session cookies")
    memo.check_message_page(t, b, server, "ja", memo.NOT_AUTHENTICATED, "warn", "planted cookie: list")
    t.check(not b.find_all("#memos"), "planted cookie: no list", b.driver.page_source[:300])
    b.screenshot("planted-list")
    # The victim sends a new memo from the program's own origin.
    server.write_static("planted-add.html", browser.form_page(
        server.url(PROGRAM), [("pg", "add"), ("title", "the victim's secret")], True))
    send_form(b, server.url("/planted-add.html"))
    memo.check_message_page(t, b, server, "ja", memo.NOT_AUTHENTICATED, "warn", "planted cookie: add")
    t.equal(memos.rows(attacker[0]), attacker_before, "planted cookie: nothing in the attacker's account")
    t.equal(memos.rows(victim[0]), victim_before, "planted cookie: the victim's memos unchanged")
    # With the planted cookie gone the victim's session works again.
    b.driver.execute_cdp_cmd("Network.clearBrowserCookies", {})
    memo.sign_in(b, server, victim[1])
    b.get(memo.list_url(server))
    t.equal(sorted(cells[0] for _, cells in memo.rows(b)), sorted(r[1] for r in victim_before),
            "without the planted cookie: the victim's list")


if __name__ == "__main__":
    main()
