"""The message pages in a real browser: headless Chromium against lighttpd on
127.0.0.1, with the test-only HTML program zemtascreentest.exe beside
zemtajsxml.exe. Checks the error page in Japanese and English (Accept-Language
and the "lang" cookie), the stylesheet applied, hostile request values inert,
the confirmation page re-posting the request unchanged, its cancel link, and a
form posted from another site refused with nothing stored.

    /usr/bin/python3 e2e/screens_browser_test.py BINARY_DIR SOURCE_DIR

Exit 0 passed, 1 failed, 77 skipped (no Chromium, driver or Selenium).
Screenshots go to BINARY_DIR/e2e/artifacts/screens/.
"""

import os
import sys
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

PROGRAM = "/cgi-bin/zemtascreentest.exe"
# Messages of this test's own codes, as a program's would be.
MESSAGES = {
    "ja": "7=C,このメモを削除しますか？\r\n",
    "en": "7=C,Delete this memo?\r\n",
}
HEADINGS = {"ja": "エラー", "en": "Error"}
# Anything that would run sets a global and the title.
PAYLOAD = ("\"'><script>window.__pwned=1;document.title='PWNED'</script>"
           "<img src=x onerror=\"window.__pwned=2\"><a href=\"javascript:window.__pwned=3\">x</a>")
SHORT_PAYLOAD = "\"><img src=x onerror=__pwned=4>"  # the command keeps 32 bytes
# A parameter name: the decoder cuts a pair at its first "=", even an encoded one.
NAME_PAYLOAD = "\"'><script>window.__pwned++</script><b>javascript:x</b>"


def query(pairs):
    return urllib.parse.urlencode(pairs, quote_via=urllib.parse.quote)


def url_encoded(value):
    """The program's own URL encoding: letters and digits stay, a blank is
    "+", every other byte "%XX"."""
    return "".join(c if c.isascii() and c.isalnum() else "+" if c == " " else
                   "".join("%%%02X" % byte for byte in c.encode("utf-8")) for c in value)


def main():
    browser.require_browser()
    binary_dir, source_dir = sys.argv[1], sys.argv[2]
    artifacts = os.path.join(binary_dir, "e2e", "artifacts", "screens")
    t = browser.Failures()
    started = time.monotonic()
    with browser.Server(binary_dir, source_dir, programs={"zemtascreentest.exe": "e2e/zemtascreentest"}) as server:
        for lang, entry in MESSAGES.items():
            server.append("zemtalocal/%s/message" % lang, entry)
        print("%s (%s) on port %d" % (server.kind, server.mode, server.port), flush=True)
        with browser.Browser(accept_language="ja", artifact_dir=artifacts) as b:
            check_languages(t, b, server)
            check_hostile_values(t, b, server)
            check_confirmation(t, b, server)
            check_cross_site(t, b, server)
        server.check_no_sanitizer_report(t)
    print("browser test took %.1f s" % (time.monotonic() - started), flush=True)
    t.exit()


def check_languages(t, b, server):
    url = server.url(PROGRAM + "?cmd=msg&code=-20052")
    for lang, how in (("ja", "Accept-Language ja"), ("en", "Accept-Language en")):
        b.set_accept_language(lang + ",en;q=0.5" if lang == "ja" else "en-US,en;q=0.8")
        b.get(url)
        t.equal(b.script("return document.documentElement.lang;"), lang, how + ": page language")
        t.equal(browser.text(b.find("h1.msghead")), HEADINGS[lang], how + ": heading")
        t.equal(browser.text(b.find("#msg")), browser.message(server.source_dir, lang, -20052), how + ": message")
        b.screenshot("error-" + lang)
    # The stylesheet is the document root's static file, and it applies.
    t.equal(b.script("return document.styleSheets.length && document.styleSheets[0].href;"),
            server.url("/zemtaroot/css/config/all.css"), "stylesheet linked")
    t.equal(b.computed_style("h1.msghead", "color"), "rgb(176, 0, 32)", "stylesheet: error heading colour")
    t.equal(b.computed_style("body", "background-color"), "rgb(243, 245, 247)", "stylesheet: page background")
    t.equal(b.computed_style(".msgbox", "border-left-width"), "6px", "stylesheet: message box")
    # The "lang" cookie comes before Accept-Language.
    b.driver.add_cookie({"name": "lang", "value": "ja", "path": "/"})
    b.get(url)
    t.equal(browser.text(b.find("#msg")), browser.message(server.source_dir, "ja", -20052),
            "cookie lang=ja over Accept-Language en")
    b.driver.delete_all_cookies()
    b.set_accept_language("ja")


def inert(t, b, what):
    # An image error handler would run after the load; give it the time.
    time.sleep(0.3)
    t.equal(b.script("return window.__pwned === undefined ? 'none' : String(window.__pwned);"), "none",
            what + ": no script ran")
    t.check(b.driver.title != "PWNED", what + ": title untouched", b.driver.title)
    t.equal(b.script("return document.querySelectorAll('script, img, svg, iframe').length;"), 0,
            what + ": no element made from the request")
    hrefs = b.script("return Array.from(document.links).map(a => a.getAttribute('href'));")
    t.check(all(h == "javascript:history.back();" or not h.lower().startswith("javascript:") for h in hrefs),
            what + ": no request value became an address", hrefs)


def check_hostile_values(t, b, server):
    params = [("cmd", SHORT_PAYLOAD), ("code", "7"), (NAME_PAYLOAD, PAYLOAD), ("detail", PAYLOAD)]
    b.get(server.url(PROGRAM + "?" + query(params)))
    inert(t, b, "confirmation page")
    t.equal(browser.text(b.find("#msgadd")), PAYLOAD, "confirmation page: detail shown as text")
    hidden = b.script("return Array.from(document.querySelectorAll('input[type=hidden]'))"
                      ".map(i => [i.name, i.value]);")
    t.equal([tuple(h) for h in hidden], params, "confirmation page: hidden inputs hold the values as sent")
    cancel = b.find("#cancel").get_attribute("href")
    t.equal(cancel, server.url(PROGRAM + "?pg=" + url_encoded(SHORT_PAYLOAD)), "confirmation page: cancel address")
    b.screenshot("hostile-confirm-ja")
    b.get(server.url(PROGRAM + "?" + query([("cmd", SHORT_PAYLOAD), ("code", "-20052"), ("detail", PAYLOAD)])))
    inert(t, b, "error page")
    t.equal(browser.text(b.find("#msgadd")), PAYLOAD, "error page: detail shown as text")


def check_confirmation(t, b, server):
    # Posted, since the server refuses line ends in an address. A name with
    # "=" would not survive the decoding, which cuts each decoded pair at
    # its first "=".
    params = [["cmd", "del"], ["code", "7"], ["id", "0a1b2c3d4e5f"], ["件名", "会議メモ & <議事録>"],
              ["a&b", "x+y %2F z"], ["note", "line1\r\nline2"], ["q", PAYLOAD]]
    b.get(server.post_page("confirm.html", PROGRAM, params))
    b.wait_for_url(server.url(PROGRAM))
    t.equal(browser.text(b.find("#msg")), "このメモを削除しますか？", "confirmation page in Japanese")
    b.screenshot("confirm-ja")
    inert(t, b, "posted confirmation page")
    ok = b.find("input[name=zemtaconfirm]")
    t.equal(ok.get_attribute("value"), "実行する", "confirmation button")
    b.click(ok)
    body = b.find("body").text
    got = [[urllib.parse.unquote_plus(part) for part in line.split("=", 1)] for line in body.splitlines()]
    t.equal(got, params + [["zemtaconfirm", "実行する"]], "confirmation re-posts the request unchanged")
    # The cancel link leads back to the command's page.
    b.get(server.url("/confirm.html"))
    b.wait_for_url(server.url(PROGRAM))
    b.click(b.find("#cancel"))
    t.equal(b.driver.current_url, server.url(PROGRAM + "?pg=del"), "cancel link")


def check_cross_site(t, b, server):
    saved = os.path.join(server.share, "tmp", "zemtascreentest.saved")
    # A page on another site ("localhost" is not "127.0.0.1") posting the
    # form to the program.
    server.write_static("xsite.html", browser.form_page(server.url(PROGRAM), [("cmd", "save"), ("memo", "from the page")]))
    b.get(server.url("/xsite.html", host="localhost"))
    b.click(b.find("#send"))
    t.equal(browser.text(b.find("h1.msghead")), HEADINGS["ja"], "cross-site post: error page")
    t.equal(browser.text(b.find("#msg")), browser.message(server.source_dir, "ja", -20030), "cross-site post: refusal message")
    b.screenshot("cross-site-ja")
    t.check(not os.path.exists(saved), "cross-site post: nothing stored")
    # The same form from the program's own site goes through.
    b.get(server.url("/xsite.html"))
    b.click(b.find("#send"))
    t.equal(b.driver.current_url, server.url(PROGRAM + "?cmd=echo&saved=1"), "same-site post: redirected")
    t.check(os.path.exists(saved) and open(saved, encoding="utf-8").read() == "from the page",
            "same-site post: stored")


if __name__ == "__main__":
    main()
