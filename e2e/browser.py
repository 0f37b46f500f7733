"""Helpers of the browser tests: a real lighttpd (or Apache httpd) on
127.0.0.1 serving an installation laid out by scripts/lay-out.sh, the
programs as CGI or as FastCGI workers, and headless Chromium driven by
Selenium (Debian's chromium, chromium-driver and python3-selenium; run them
with /usr/bin/python3).

    with browser.Server(binary_dir, source_dir,
                        programs={"zemtascreentest.exe": "e2e/zemtascreentest"}) as server:
        with browser.Browser(accept_language="ja") as b:
            b.get(server.url("/cgi-bin/zemtascreentest.exe?cmd=msg&code=-1"))
            b.screenshot("error-ja")

The environment chooses the server and the mode, so that CTest runs one
test in several ways: ZEMTA_TEST_SERVER (lighttpd, the default, or apache)
and ZEMTA_TEST_MODE (cgi, the default, or fastcgi).

Every server and browser is stopped by its own process id (the context
managers do it, also after a failure). A test that cannot run here calls
skip(), which ends the process with 77, the code CTest counts as skipped.
The machine's network is closed: Chromium is started without any of its
own traffic (no component updates, sync or QUIC), with a new, empty profile.
"""

import contextlib
import html
import http.server
import json
import os
import random
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

SKIP = 77
CHROMIUM = "/usr/lib/chromium/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WINDOW = (1280, 900)  # fixed, so that screenshots compare
SERVER_USER = "www-data"


def skip(reason):
    print("SKIP: " + reason, flush=True)
    sys.exit(SKIP)


def require_browser():
    """Skips the test when Chromium, its driver or Selenium is missing."""
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.access(path, os.X_OK):
            skip(path + " not installed (scripts/install-deps.sh installs chromium and chromium-driver)")
    try:
        import selenium  # noqa: F401
    except ImportError:
        skip("python3-selenium not installed for " + sys.executable)


def text(element):
    """An element's text with the messages' non-breaking blanks as blanks."""
    return element.text.replace("\u00a0", " ")


def message(source_dir, lang, code):
    """The text of code's entry in the sample's message file of lang (kind
    letter and comma left out), as the pages show it."""
    path = os.path.join(source_dir, "sample", "zemtalocal", lang, "message")
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            key, _, value = line.partition("=")
            if key == str(code):
                return value[2:] if len(value) > 2 and value[1] == "," else value
    raise KeyError("%s: no message %s" % (path, code))


class Failures:
    """Collects failed checks so that one run reports all of them."""

    def __init__(self):
        self.count = 0

    def check(self, ok, what, detail=""):
        if ok:
            print("ok: " + what, flush=True)
        else:
            self.count += 1
            print("FAIL: " + what + ((": " + str(detail)) if detail else ""), flush=True)
        return ok

    def equal(self, got, want, what):
        return self.check(got == want, what, "got %r, want %r" % (got, want))

    def exit(self):
        if self.count:
            print("%d check(s) failed" % self.count, flush=True)
            sys.exit(1)
        print("all checks passed", flush=True)
        sys.exit(0)


def reachable_work_dir(prefix):
    """A new directory for an installation whose programs run as the server
    user: below /tmp, not $TMPDIR (which may lie in a directory closed to
    others, as below /root), with mode 0755, so that the tests run from any
    checkout. Raises when a directory on the way is closed to other users."""
    work = tempfile.mkdtemp(prefix=prefix, dir="/tmp")
    os.chmod(work, 0o755)
    path = work
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            shutil.rmtree(work, ignore_errors=True)
            raise RuntimeError("%s cannot reach %s: %s is closed to other users" % (SERVER_USER, work, path))
        if path == os.path.dirname(path):
            return work
        path = os.path.dirname(path)


def _port_taken(port):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def server_kind():
    """The server and mode of this run: ("lighttpd" or "apache", "cgi" or
    "fastcgi"), from ZEMTA_TEST_SERVER and ZEMTA_TEST_MODE."""
    kind = os.environ.get("ZEMTA_TEST_SERVER", "lighttpd")
    mode = os.environ.get("ZEMTA_TEST_MODE", "cgi")
    if kind not in ("lighttpd", "apache") or mode not in ("cgi", "fastcgi"):
        raise RuntimeError("ZEMTA_TEST_SERVER=%s ZEMTA_TEST_MODE=%s" % (kind, mode))
    return kind, mode


class Server:
    """lighttpd (or Apache httpd: daemon="apache", else server_kind()) on a
    free port of 127.0.0.1 over an installation laid out in a temporary
    directory, the programs as CGI or FastCGI (server_kind()). programs maps
    a name under /cgi-bin/ ("x.exe") to a program of the build (relative to
    binary_dir), laid out beside zemtajsxml.exe. Laid out by root, the
    programs run as www-data."""

    def __init__(self, binary_dir, source_dir, programs=None, daemon=None):
        self.binary_dir = binary_dir
        self.source_dir = source_dir
        self.programs = programs or {}
        self.kind, self.mode = server_kind()
        if daemon:
            self.kind = daemon
        self.work = None
        self.port = None
        self.process = None
        self.workers_started = False

    # Paths of the laid-out installation.
    @property
    def run_dir(self):
        return os.path.join(self.work, "run")

    @property
    def installation(self):
        return os.path.join(self.run_dir, "cgi-bin")

    @property
    def htdocs(self):
        return os.path.join(self.run_dir, "htdocs")

    @property
    def share(self):
        return os.path.join(self.installation, "zemtadata", "share")

    def url(self, path, host="127.0.0.1"):
        return "http://%s:%d%s" % (host, self.port, path)

    def __enter__(self):
        if self.kind == "apache":
            daemon = shutil.which("apache2") or "/usr/sbin/apache2"
        else:
            daemon = shutil.which("lighttpd") or "/usr/sbin/lighttpd"
        if not os.access(daemon, os.X_OK):
            skip(self.kind + " not installed")
        if self.mode == "fastcgi" and self.kind == "apache" and not shutil.which("spawn-fcgi"):
            skip("spawn-fcgi not installed")
        program = os.path.join(self.binary_dir, "zemtajsxml", "zemtajsxml.exe")
        for p in [program] + [os.path.join(self.binary_dir, b) for b in self.programs.values()]:
            if not os.access(p, os.X_OK):
                raise RuntimeError("program not built: " + p)
        # The server user must reach the installation below it; lay-out.sh
        # copies the programs in.
        self.work = reachable_work_dir("zemta-browser-")
        try:
            self._start(daemon, program)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self, daemon, program):
        layout = os.path.join(self.source_dir, "scripts", "lay-out.sh")
        env = dict(os.environ, MODE=self.mode, PROGRAMS=" ".join(self._program_copies()))
        for _ in range(20):
            port = random.randint(20000, 59999)
            if _port_taken(port):
                continue
            subprocess.run([layout, self.run_dir, str(port), program], check=True,
                           stdout=subprocess.DEVNULL, timeout=120, env=env)
            log = open(os.path.join(self.work, "server.out"), "wb")
            if self.kind == "apache":
                if self.mode == "fastcgi":
                    subprocess.run([os.path.join(self.run_dir, "fcgi-workers.sh"), "start"], check=True, timeout=60)
                    self.workers_started = True
                # Its own process group: Apache ends by signalling it whole.
                command = [daemon, "-f", os.path.join(self.run_dir, "apache2.conf"), "-DFOREGROUND"]
                self.process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            else:
                self.process = subprocess.Popen([daemon, "-D", "-f", os.path.join(self.run_dir, "lighttpd.conf")],
                                                stdout=log, stderr=subprocess.STDOUT)
            log.close()
            for _ in range(100):
                if self.process.poll() is not None:
                    break
                try:
                    urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=1)
                    self.port = port
                except urllib.error.HTTPError:
                    self.port = port  # any HTTP answer: the server is up
                except OSError:
                    time.sleep(0.1)
                    continue
                break
            if self.port:
                return
            self._stop_process()
        raise RuntimeError(self.kind + " did not start: " + self.server_output())

    def _program_copies(self):
        """The programs under their names below /cgi-bin/, for the lay-out
        (PROGRAMS): copies in the work directory."""
        copies = []
        for name, built in self.programs.items():
            target = os.path.join(self.work, "programs", name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            os.chmod(os.path.dirname(target), 0o755)
            shutil.copyfile(os.path.join(self.binary_dir, built), target)
            os.chmod(target, 0o755)
            copies.append(target)
        return copies

    def admin(self, *args, stdin=None):
        """The laid-out administrator's command (run as root it becomes the
        share's owner by itself), with stdin as its standard input: what it
        said on standard output. Raises when it fails."""
        command = os.path.join(self.run_dir, "bin", "zemtaadmin")
        done = subprocess.run([command] + list(args), input=stdin, capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            raise RuntimeError("zemtaadmin %s: %s" % (" ".join(args), done.stderr))
        return done.stdout

    def append(self, relative, text):
        """Appends text (UTF-8) to a file of the installation, keeping its owner
        and mode: a test's own message entries."""
        path = os.path.join(self.installation, relative)
        mode = stat.S_IMODE(os.stat(path).st_mode)
        with open(path, "ab") as f:
            f.write(text.encode("utf-8"))
        os.chmod(path, mode)

    def write_static(self, relative, text):
        """A static file of the document root (htdocs/relative)."""
        path = os.path.join(self.htdocs, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, 0o644)

    def post_page(self, name, target, params):
        """A static page of the site (htdocs/name) that posts params (pairs,
        in order) to target as soon as it is opened; its address."""
        self.write_static(name, """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>post</title></head><body>
<form method="post" action="%s" id="form"></form>
<script>
const form = document.getElementById("form");
for (const [name, value] of %s) {
  const input = document.createElement("input");
  input.type = "hidden";
  input.name = name;
  input.value = value;
  form.appendChild(input);
}
form.submit();
</script></body></html>
""" % (target, json.dumps(params).replace("</", "<\\/")))  # "</script>" in a value ends no script
        return self.url("/" + name)

    def reports(self):
        """The error report files (err*.txt) in the share's tmp/ and in every
        user's tmp/, as paths below the share."""
        found = []
        for dirpath, _, names in os.walk(self.share):
            if os.path.basename(dirpath) == "tmp":
                found += [os.path.relpath(os.path.join(dirpath, n), self.share)
                          for n in names if n.startswith("err") and n.endswith(".txt")]
        return sorted(found)

    def check_no_sanitizer_report(self, t):
        """Fails t when the server's output holds a sanitizer's report."""
        log = self.server_output()
        t.check("AddressSanitizer" not in log and "runtime error:" not in log, "no sanitizer report", log)

    def server_output(self):
        texts = []
        logs = ["lighttpd-error.log", "apache2-error.log", "fcgi-workers.log"]
        for p in [os.path.join(self.work, "server.out")] + [os.path.join(self.run_dir, "log", n) for n in logs]:
            with contextlib.suppress(OSError), open(p, errors="replace") as f:
                texts.append(f.read()[-4000:])
        return "\n".join(texts)

    def _stop_process(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        if self.workers_started:
            subprocess.run([os.path.join(self.run_dir, "fcgi-workers.sh"), "stop"], timeout=60)
            self.workers_started = False

    def worker_pids(self, program="zemtamemo.exe"):
        """The processes running program of this installation (as FastCGI: its
        supervisor and workers), as {pid: parent pid}."""
        path = os.path.join(self.installation, program)
        found = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            with contextlib.suppress(OSError):
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if f.read().split(b"\0")[0].decode(errors="replace") != path:
                        continue
                with open("/proc/%s/stat" % entry) as f:
                    found[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        return found

    def __exit__(self, *exc):
        self._stop_process()
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
        return False


def form_page(action, fields, multipart=False):
    """A page with one form that posts fields (pairs, in order) to action
    when its button "#send" is clicked."""
    inputs = "".join('\n<input type="hidden" name="%s" value="%s">' % (html.escape(n), html.escape(v))
                     for n, v in fields)
    return """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>form</title></head><body>
<form method="post" %saction="%s">%s
<input type="submit" id="send" value="send">
</form></body></html>
""" % ('enctype="multipart/form-data" ' if multipart else "", html.escape(action), inputs)


class OtherOrigin:
    """Pages of another origin of the same site: a plain HTTP server on a
    free port of 127.0.0.1 (a thread of this process, stopped on exit) that
    serves the pages put in with page()."""

    def __init__(self):
        self.pages = {}
        self.httpd = None
        self.thread = None

    def page(self, name, text):
        """Serves text (HTML) as /name; its address."""
        self.pages["/" + name] = text.encode("utf-8")
        return self.url("/" + name)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.httpd.server_address[1], path)

    def __enter__(self):
        pages = self.pages

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = pages.get(self.path.split("?")[0])
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.thread.join()
        return False


class Browser:
    """Headless Chromium with a new, empty profile, a fixed window, the given
    Accept-Language and, when download_dir is given, downloads saved there
    without asking. Use as a context manager; the attribute driver is the
    Selenium WebDriver."""

    def __init__(self, accept_language="ja", download_dir=None, artifact_dir=None):
        self.accept_language = accept_language
        self.download_dir = download_dir
        self.artifact_dir = artifact_dir
        self.profile = None
        self.driver = None

    def __enter__(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.profile = tempfile.mkdtemp(prefix="zemta-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--user-data-dir=" + self.profile,
                     "--window-size=%d,%d" % WINDOW):
            options.add_argument(flag)
        prefs = {"intl.accept_languages": self.accept_language}
        if self.download_dir:
            prefs.update({"download.default_directory": self.download_dir,
                          "download.prompt_for_download": False})
        options.add_experimental_option("prefs", prefs)
        try:
            self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        except BaseException:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_page_load_timeout(30)
        self.set_accept_language(self.accept_language)
        return self

    def set_accept_language(self, value):
        """The Accept-Language header of every following request."""
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {"Accept-Language": value}})

    def get(self, url):
        self.driver.get(url)

    def click(self, element):
        """Clicks element and waits until the page it leads to has loaded."""
        from selenium.common.exceptions import WebDriverException
        from selenium.webdriver.support.ui import WebDriverWait
        old = self.find("html")
        element.click()

        def left(_):
            # The old page is gone once its root can't be asked. While the
            # new page replaces it, Chromium may answer with an error of its
            # own ("Node with given id does not belong to the document")
            # rather than a stale reference: gone too.
            try:
                old.is_enabled()
                return False
            except WebDriverException:
                return True

        WebDriverWait(self.driver, 10).until(left)
        self.wait_loaded()

    def wait_for_url(self, prefix):
        """Waits until the address starts with prefix (a page that posts
        itself away, a redirect) and that page has loaded."""
        from selenium.webdriver.support.ui import WebDriverWait
        WebDriverWait(self.driver, 10).until(lambda d: d.current_url.startswith(prefix))
        self.wait_loaded()

    def wait_loaded(self):
        from selenium.webdriver.support.ui import WebDriverWait
        WebDriverWait(self.driver, 10).until(lambda d: d.execute_script("return document.readyState") == "complete")

    def find(self, css):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def find_all(self, css):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def computed_style(self, css, prop):
        return self.script("return getComputedStyle(document.querySelector(arguments[0]))"
                           ".getPropertyValue(arguments[1]);", css, prop)

    def screenshot(self, name):
        """Saves the window as artifact_dir/name.png (when artifact_dir is set)."""
        if not self.artifact_dir:
            return None
        os.makedirs(self.artifact_dir, exist_ok=True)
        path = os.path.join(self.artifact_dir, name + ".png")
        self.driver.save_screenshot(path)
        return path

    def __exit__(self, *exc):
        if self.driver:
            with contextlib.suppress(Exception):
                self.driver.quit()
            self.driver = None
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)
        return False
