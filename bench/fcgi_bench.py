#!/usr/bin/env python3
"""Requests per second and p99 latency through one lighttpd on 127.0.0.1,
measured with wrk (2 threads, 8 connections, a fixed time per run) in
interleaved rounds, for three answers:

  memo list    the example program's list of 100 memos (about 41 KB):
               the program as CGI, as FastCGI, and its PHP peer on PHP-FPM
  XML          zemtajsxml's 4,124-byte definition file: the same three
  memo add     a new memo with a 100 KB attachment (multipart, with a valid
               session): the program as CGI and as FastCGI

The PHP peer (bench/php/, README.md there) reads the same files and writes
the same body bytes; its PHP-FPM pool is started here with its own
configuration (static, as many workers as the FastCGI side, opcache on,
running as the server user) and reached through the same lighttpd. Goals:
FastCGI at least PHP-FPM's requests per second, and at least 5 times CGI.

    fcgi_bench.py [--check] [--seconds S] [--rounds R] [--workers N]
                  [--fastcgi auto|on|off] [--connections C] [--only PAGE]
                  [BINARY_DIR [SOURCE_DIR]]

BINARY_DIR is the build (default build/ of the source tree). --check only
compares the answers (bodies byte for byte, one add through each mode) and
runs no wrk: the CTest test php_peer_test. FastCGI: the installation is laid
out with MODE=fastcgi (scripts/lay-out.sh); when that lay-out writes no
FastCGI configuration (a build without the mode), "auto" measures CGI and
PHP-FPM only and says so, "on" fails. The memo add's rounds are made
comparable by removing the memos (and attachment directories) each run
added before the next run. Without PHP-FPM (Debian's php-fpm and
php-sqlite3) the check is skipped (77) and the benchmark leaves the peer
out. Every server and pool started here is stopped by its process id, also
after a failure; nothing is left in /tmp unless KEEP=1 is in the
environment, which keeps the installation, the pages and the pool's
configuration (servers stopped) for profiling by hand.
"""

import argparse
import glob
import os
import random
import re
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(SOURCE, "e2e"))
import browser  # noqa: E402  (the e2e helpers: work directory, port, checks)
import memo_server_test as memo  # noqa: E402  (its multipart form body)

MEMO_TABLE = "ZEMTA_TBL000000000021"
MEMOS = 100
ATTACHMENT_BYTES = 100 * 1024
LIST_BYTES = 41569  # the list page of the seeded memos (body), with the logout form
XML_BYTES = 4124
# The query of each page's benchmark run.
QUERIES = {"memo list": "", "XML": "?xml=bench.xml", "memo add": ""}
# The answers compared in the check: (page, query, more cookies, Accept-Language).
COMPARED = [
    ("memo list", "", "", "ja"),
    ("memo list", "?sort=3", "", "ja"),
    ("memo list", "?pg=list&sort=2", "; lang=en", "ja"),
    ("memo list", "?sort=9", "", "en-US,en;q=0.8"),
    ("XML", "?xml=bench.xml", "", "ja"),
    ("XML", "", "", "ja"),
    ("XML", "?xml=menu.xml", "", "ja"),
    ("XML", "?xml=nosuch.xml", "", "ja"),
]
USER_AGENT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36"


def php_fpm():
    """Debian's PHP-FPM (php-fpmX.Y), newest first; None when not installed."""
    found = sorted(glob.glob("/usr/sbin/php-fpm[0-9]*"), reverse=True)
    return found[0] if found else None


def as_server_kwargs():
    """subprocess arguments that run a command as the server user (when root)."""
    if os.geteuid() != 0:
        return {}
    return {"user": browser.SERVER_USER, "group": browser.SERVER_USER}


def bench_xml(directory, docroot):
    """The benchmarks' definition file of about 4 KB (bench-xml.sh) in
    directory; the bytes the program makes of it."""
    subprocess.run([os.path.join(HERE, "bench-xml.sh"), directory], check=True, timeout=60)
    with open(os.path.join(directory, "bench.xml"), "rb") as f:
        return f.read().replace(b"$docroot$", docroot.encode())


def lua_string(text):
    return '"' + "".join(c if c.isalnum() or c in " -_=;:/.%" else "\\%03d" % ord(c) for c in text) + '"'


class Bench:
    def __init__(self, args):
        self.args = args
        self.binary = os.path.abspath(args.binary_dir)
        self.source = os.path.abspath(args.source_dir)
        self.work = None
        self.lighttpd = None
        self.fpm = None
        self.port = None
        self.fastcgi = False
        self.fpm_path = php_fpm()

    # ---- the installation, the pool and the server

    @property
    def run_dir(self):
        return os.path.join(self.work, "run")

    @property
    def inst(self):
        return os.path.join(self.run_dir, "cgi-bin")

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def lay_out(self):
        program = os.path.join(self.binary, "zemtajsxml", "zemtajsxml.exe")
        env = dict(os.environ, ZEMTAADMIN=os.path.join(self.binary, "admin", "zemtaadmin"),
                   ZEMTAMEMO=os.path.join(self.binary, "examples", "memo", "zemtamemo.exe"),
                   MODE="cgi" if self.args.fastcgi == "off" else "fastcgi", FCGI_PROCS=str(self.args.workers))
        for _ in range(20):
            port = random.randint(20000, 59999)
            if not browser._port_taken(port):
                break
        self.port = port
        subprocess.run([os.path.join(self.source, "scripts", "lay-out.sh"), self.run_dir, str(port), program],
                       env=env, check=True, stdout=subprocess.DEVNULL, timeout=120)
        with open(os.path.join(self.run_dir, "lighttpd.conf")) as f:
            laid_out = f.read()
        self.fastcgi = "fastcgi.server" in laid_out
        if self.args.fastcgi == "on" and not self.fastcgi:
            raise RuntimeError("lay-out.sh wrote no FastCGI configuration: this build has no FastCGI mode")
        return laid_out

    def admin(self, *args):
        done = subprocess.run([os.path.join(self.run_dir, "bin", "zemtaadmin")] + list(args),
                              capture_output=True, text=True, timeout=60, check=True)
        return done.stdout.split()

    def seed(self):
        """A user with a session and MEMOS memos, as the program stores them."""
        self.user = self.admin("add-user", "--login", "taro", self.inst)[0]
        self.token = self.admin("start-session", "--program", "zemtamemo.exe", self.user, self.inst)[0]
        self.private_db = os.path.join(self.inst, "zemtadata", "share", "db", "zemtapri%s.db" % self.user)
        rows = []
        for i in range(MEMOS):
            rows.append(("1j0537m%05d" % i, self.user, "20261215%06d" % (90000 + i), "20261215%06d" % (90000 + i),
                         self.user, "会議のメモ %d" % i, "第%d回の議事録、一行か二行の長さ" % i,
                         "" if i % 3 else "議事録.pdf"))
        self.sql("fill", rows)
        self.seeded = {r[0] for r in rows}

    def sql(self, what, rows=None):
        """Changes the user's private file as the server user (whose file it
        is): "fill" inserts rows, "reset" removes every memo but the seeded
        ones and prints the removed ids."""
        code = r"""
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=30)
if sys.argv[2] == "fill":
    db.executemany("INSERT INTO %(t)s (ID,PRIVATE_ID,REGIST_DATE,UPDATE_DATE,UPDATE_USER_ID,COL000000001,"
                   "COL000000002,COL000000003) VALUES (?,?,?,?,?,?,?,?)", json.load(sys.stdin))
else:
    keep = set(json.load(sys.stdin))
    gone = [r[0] for r in db.execute("select ID from %(t)s") if r[0] not in keep]
    db.executemany("delete from %(t)s where ID=?", [(i,) for i in gone])
    print(json.dumps(gone))
db.commit()
""" % {"t": MEMO_TABLE}
        import json
        payload = json.dumps(rows if what == "fill" else sorted(self.seeded))
        # The system's Python: one of the invoking user's own may lie where
        # the server user can't reach it.
        python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
        done = subprocess.run([python, "-c", code, self.private_db, what], input=payload, text=True, cwd="/",
                              capture_output=True, check=True, timeout=120, **as_server_kwargs())
        return json.loads(done.stdout) if what == "reset" else None

    def reset_memos(self):
        """Removes the memos a run added, with their attachment directories;
        how many there were."""
        removed = self.sql("reset")
        for record in removed:
            shutil.rmtree(os.path.join(self.inst, "zemtafile", "user", self.user, "000000000021", record),
                          ignore_errors=True)
        return len(removed)

    def memo_count(self):
        with sqlite3.connect("file:%s?mode=ro" % self.private_db, uri=True) as db:
            return db.execute("select count(*) from %s" % MEMO_TABLE).fetchone()[0]

    def start_pool(self):
        """The PHP peer's pool: static, --workers processes, opcache on, as
        the server user, on a unix socket only the server user reaches."""
        php = os.path.join(self.work, "php")
        os.makedirs(php)
        os.chmod(php, 0o755)
        for name in ("zemtapeer.php", "memolist.php", "xmldef.php"):
            shutil.copyfile(os.path.join(HERE, "php", name), os.path.join(php, name))
            os.chmod(os.path.join(php, name), 0o644)
        fpm = os.path.join(self.work, "fpm")
        os.makedirs(fpm)
        os.chmod(fpm, 0o755)
        self.fpm_socket = os.path.join(fpm, "php-fpm.sock")
        root = os.geteuid() == 0
        owner = ("user = {u}\ngroup = {u}\nlisten.owner = {u}\nlisten.group = {u}\n".format(u=browser.SERVER_USER)
                 if root else "")
        with open(os.path.join(fpm, "php-fpm.conf"), "w") as f:
            f.write("""[global]
pid = {fpm}/php-fpm.pid
error_log = {fpm}/php-fpm.log
daemonize = no

[zemta]
{owner}listen = {sock}
listen.mode = 0600
pm = static
pm.max_children = {n}
pm.max_requests = 0
clear_env = yes
env[ZEMTA_BASE] = {inst}/
catch_workers_output = yes
""".format(fpm=fpm, owner=owner, sock=self.fpm_socket, n=self.args.workers, inst=self.inst))
        settings = ["zend_extension=opcache.so", "extension=sqlite3.so", "opcache.enable=1",
                    "opcache.enable_cli=0", "default_charset=", "expose_php=0", "display_errors=0", "log_errors=1"]
        command = [self.fpm_path, "-n", "-F", "-y", os.path.join(fpm, "php-fpm.conf")]
        for s in settings:
            command += ["-d", s]
        log = open(os.path.join(fpm, "php-fpm.out"), "wb")
        self.fpm = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        for _ in range(100):
            if os.path.exists(self.fpm_socket) or self.fpm.poll() is not None:
                break
            time.sleep(0.1)
        if not os.path.exists(self.fpm_socket):
            raise RuntimeError("PHP-FPM did not start: " + self.tail(os.path.join(fpm, "php-fpm.out")))

    def start_server(self, laid_out):
        """lighttpd on the lay-out's configuration, with the PHP pool below
        /php/ and, when /cgi-bin/ runs the programs as FastCGI, the same
        programs as CGI below /cgi/."""
        conf = os.path.join(self.work, "bench-lighttpd.conf")
        loaded = re.search(r"^server\.modules\s*=\s*\(([^)]*)\)", laid_out, re.M)
        wanted = (["mod_fastcgi"] if self.fpm else []) + (["mod_cgi"] if self.fastcgi else [])
        modules = [m for m in wanted if not loaded or '"%s"' % m not in loaded.group(1)]
        with open(conf, "w") as f:
            f.write('include "%s/lighttpd.conf"\n' % self.run_dir)
            if modules:
                f.write("server.modules += ( %s )\n" % ", ".join('"%s"' % m for m in modules))
            if self.fpm:
                f.write('alias.url += ( "/php/" => "%s/php/" )\n' % self.work)
                f.write('$HTTP["url"] =~ "^/php/" {\n'
                        '  fastcgi.server = ( ".php" => ( ( "socket" => "%s", "check-local" => "disable" ) ) )\n'
                        '}\n' % self.fpm_socket)
            if self.fastcgi:
                f.write('alias.url += ( "/cgi/" => "%s/" )\n' % self.inst)
                f.write('$HTTP["url"] =~ "^/cgi/" {\n'
                        '  static-file.exclude-extensions = ( ".exe" )\n'
                        '  cgi.assign = ( ".exe" => "" )\n'
                        '  $HTTP["url"] !~ "^/cgi/[^/]+\\.exe$" {\n'
                        '    url.access-deny = ( "" )\n'
                        '  }\n'
                        '}\n')
        daemon = shutil.which("lighttpd") or "/usr/sbin/lighttpd"
        log = open(os.path.join(self.work, "server.out"), "wb")
        self.lighttpd = subprocess.Popen([daemon, "-D", "-f", conf], stdout=log, stderr=subprocess.STDOUT)
        log.close()
        for _ in range(100):
            if self.lighttpd.poll() is not None:
                break
            try:
                urllib.request.urlopen(self.url("/"), timeout=1)
                return
            except urllib.error.HTTPError:
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("lighttpd did not start: " + self.tail(os.path.join(self.work, "server.out")) +
                           self.tail(os.path.join(self.run_dir, "log", "lighttpd-error.log")))

    @staticmethod
    def tail(path):
        try:
            with open(path, errors="replace") as f:
                return f.read()[-3000:]
        except OSError:
            return ""

    def stop(self):
        for name in ("lighttpd", "fpm"):
            process = getattr(self, name)
            if process and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            setattr(self, name, None)
        if self.work and os.environ.get("KEEP"):
            print("kept: " + self.work, flush=True)
        elif self.work:
            shutil.rmtree(self.work, ignore_errors=True)
        self.work = None

    # ---- the contenders

    def contenders(self):
        """(page, contender, path) of every run; the query of each page's
        benchmark run is QUERIES[page]."""
        cgi = "/cgi/" if self.fastcgi else "/cgi-bin/"
        bases = [("CGI", cgi)] + ([("FastCGI", "/cgi-bin/")] if self.fastcgi else [])
        out = [("memo list", who, base + "zemtamemo.exe") for who, base in bases]
        if self.fpm:
            out.append(("memo list", "PHP-FPM", "/php/memolist.php"))
        out += [("XML", who, base + "zemtajsxml.exe") for who, base in bases]
        if self.fpm:
            out.append(("XML", "PHP-FPM", "/php/xmldef.php"))
        out += [("memo add", who, base + "zemtamemo.exe") for who, base in bases]
        return out

    def fetch(self, path, body=None, content_type=None, cookie="", accept="ja"):
        headers = {"Cookie": "zemtasid=" + self.token + cookie, "Accept-Language": accept, "User-Agent": USER_AGENT}
        if body is not None:
            headers.update({"Content-Type": content_type, "Origin": self.url("")})
        request = urllib.request.Request(self.url(path), data=body, headers=headers)

        class NoRedirect(urllib.request.HTTPRedirectHandler):
            def redirect_request(self, *args):
                return None

        try:
            answer = urllib.request.build_opener(NoRedirect).open(request, timeout=60)
            return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def compare(self, t, expected_xml):
        """The answers of every contender, each case's bodies checked against
        the first contender's (the program as CGI) byte for byte; one add
        through each mode of the program."""
        answers = {}
        for page, query, cookie, accept in COMPARED:
            reference = None
            for who, path in [(w, p) for pg, w, p in self.contenders() if pg == page]:
                status, headers, body = self.fetch(path + query, cookie=cookie, accept=accept)
                if query == QUERIES[page] and not cookie:
                    # The headers are each side's own (the date aside): shown, not compared.
                    shown = "; ".join("%s: %s" % kv for kv in headers.items() if kv[0].lower() != "date")
                    print("%s, %s: %d, %d bytes; %s" % (page, who, status, len(body), shown), flush=True)
                    answers[page] = body
                what = "%s%s%s from %s" % (page, query, cookie, who)
                t.check(status == 200, what + ": status 200", status)
                if reference is None:
                    reference = (who, body)
                else:
                    t.check(body == reference[1], what + ": the same bytes as " + reference[0],
                            self.first_difference(reference[1], body))
        listing = answers.get("memo list", b"")
        t.check(len(listing) == LIST_BYTES and listing.count(b"DATA-ID=") == MEMOS,
                "the memo list is the page of %d memos (%d bytes)" % (MEMOS, LIST_BYTES), len(listing))
        t.check(answers.get("XML") == expected_xml, "the XML definition with $docroot$ filled in (%d bytes)"
                % XML_BYTES, self.first_difference(expected_xml, answers.get("XML", b"")))
        # Markup characters and "$" in the values: written as the program
        # escapes them (and never taken for variables).
        self.sql("fill", [("1j0537z00000", self.user, "20261216090000", "20261216090000", self.user,
                           "<i>\"Tom\" & 'Jerry'</i> $docroot$", "a $cginm$ b", "a&b<c>\".pdf")])
        bodies = [(who, self.fetch(path)[2]) for page, who, path in self.contenders() if page == "memo list"]
        t.check(b"&lt;i&gt;&quot;Tom&quot; &amp; 'Jerry'&lt;/i&gt; $docroot$" in bodies[0][1],
                "the memo list escapes a title's markup characters", bodies[0][1][-3000:])
        for who, body in bodies[1:]:
            t.check(body == bodies[0][1], "memo list with markup in a memo from %s: the same bytes" % who,
                    self.first_difference(bodies[0][1], body))
        self.reset_memos()
        if self.fpm:
            # The workers' standard error (where PHP logs) reaches the pool's log.
            logged = [line for line in self.tail(os.path.join(self.work, "fpm", "php-fpm.log")).splitlines()
                      if "PHP " in line]
            t.check(not logged, "the PHP pages logged no error, warning or notice", logged)
        # One add through each mode: redirected, stored, and taken away again.
        content_type, body = self.add_body()
        for page, who, path in self.contenders():
            if page != "memo add":
                continue
            status, headers, _ = self.fetch(path, body, content_type)
            t.check(status in (302, 303) and "zemtamemo.exe" in headers.get("Location", ""),
                    "memo add through %s: redirected to the list" % who, (status, headers.get("Location")))
            t.equal(self.memo_count(), MEMOS + 1, "memo add through %s: one memo more" % who)
            self.reset_memos()
            t.equal(self.memo_count(), MEMOS, "the added memo is removed again")

    @staticmethod
    def first_difference(a, b):
        n = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        return "sizes %d and %d, first difference at byte %d: %r / %r" % (len(a), len(b), n, a[n:n + 60],
                                                                           b[n:n + 60])

    def add_body(self):
        if not hasattr(self, "_add"):
            data = bytes(random.Random(17).getrandbits(8) for _ in range(ATTACHMENT_BYTES))
            self._add = memo.multipart([("pg", "add"), ("title", "ベンチマークのメモ"), ("text", "添付ファイル付き"),
                                   ("attach", ("bench.bin", data))])
        return self._add

    # ---- wrk

    def wrk(self, page, path):
        connections = self.args.connections
        command = ["wrk", "-t%d" % min(2, connections), "-c%d" % connections, "-d%ds" % self.args.seconds,
                   "--latency", "-H", "Accept-Language: ja", "-H", "User-Agent: " + USER_AGENT,
                   "-H", "Cookie: zemtasid=" + self.token]
        if page == "memo add":
            content_type, body = self.add_body()
            body_path = os.path.join(self.work, "add.body")
            with open(body_path, "wb") as f:
                f.write(body)
            script = os.path.join(self.work, "add.lua")
            with open(script, "w") as f:
                f.write('wrk.method = "POST"\n'
                        'wrk.headers["Content-Type"] = %s\n'
                        'wrk.headers["Origin"] = %s\n'
                        'local f = io.open(%s, "rb")\n'
                        'wrk.body = f:read("*a")\n'
                        'f:close()\n' % (lua_string(content_type), lua_string(self.url("")), lua_string(body_path)))
            command += ["-s", script]
        out = subprocess.run(command + [self.url(path)], capture_output=True, text=True,
                             timeout=self.args.seconds + 60).stdout
        rps = re.search(r"^Requests/sec:\s+([\d.]+)", out, re.M)
        total = re.search(r"^\s*(\d+) requests in ([\d.]+)(ms|s|m)\b", out, re.M)
        p99 = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s)\b", out, re.M)
        bad = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
        errors = re.search(r"Socket errors:.*", out)
        if not rps or not p99 or not total:
            raise RuntimeError("wrk said nothing usable: " + out)
        return {"rps": float(rps.group(1)), "requests": int(total.group(1)),
                "seconds": float(total.group(2)) * {"ms": 0.001, "s": 1.0, "m": 60.0}[total.group(3)],
                "p99": float(p99.group(1)) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)],
                "bad": int(bad.group(1)) if bad else 0, "errors": errors.group(0) if errors else ""}

    def measure(self):
        runs = [run for run in self.contenders() if not self.args.only or run[0] in self.args.only]
        results = {}
        for round_ in range(1, self.args.rounds + 1):
            # Each round in another order, so that no contender always runs
            # right after the same one.
            order = runs if round_ % 2 else list(reversed(runs))
            for page, who, path in order:
                run = self.wrk(page, path + QUERIES[page])
                note = ""
                if page == "memo add":
                    # An add that failed answers a message page (200), which
                    # wrk counts: only the memos stored count as adds.
                    added = self.reset_memos()
                    failed = max(0, run["requests"] - added)
                    run["bad"] += failed
                    run["rps"] = added / run["seconds"]
                    note = " (%d stored of %d answered)" % (added, run["requests"])
                elif run["bad"]:
                    note = " (%d answers not 2xx/3xx)" % run["bad"]
                if run["errors"]:
                    note += " " + run["errors"]
                print("round %d: %-9s %-7s %8.1f req/s  p99 %8.2f ms%s" % (round_, page, who, run["rps"], run["p99"],
                                                                           note), flush=True)
                results.setdefault((page, who), []).append((run["rps"], run["p99"], run["bad"]))
        return results

    def report(self, results):
        print("\n%-9s %-7s %12s %10s %12s" % ("page", "who", "median req/s", "min req/s", "median p99 ms"))
        medians = {}
        for (page, who), samples in results.items():
            rps = [s[0] for s in samples]
            medians[(page, who)] = statistics.median(rps)
            print("%-9s %-7s %12.1f %10.1f %12.2f" % (page, who, statistics.median(rps), min(rps),
                                                      statistics.median(s[1] for s in samples)))
        failed = {key: sum(s[2] for s in samples) for key, samples in results.items() if any(s[2] for s in samples)}
        for (page, who), count in failed.items():
            print("%s, %s: %d requests failed (the server's error log and the reports in tmp/ say why)"
                  % (page, who, count))
        for page in ("memo list", "XML", "memo add"):
            fcgi = medians.get((page, "FastCGI"))
            for peer, goal in (("PHP-FPM", 1.0), ("CGI", 5.0)):
                other = medians.get((page, peer))
                if fcgi and other:
                    ratio = fcgi / other
                    print("%s: FastCGI/%s %.2f (goal: at least %.0f) -> %s" % (page, peer, ratio, goal,
                                                                             "met" if ratio >= goal else "MISSED"))
            if not fcgi and (page, "CGI") in medians:
                other = medians.get((page, "PHP-FPM"))
                print("%s: no FastCGI in this build%s" % (page, "; CGI/PHP-FPM %.3f" % (medians[(page, "CGI")] / other)
                                                          if other else ""))
        return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary_dir", nargs="?", default=os.path.join(SOURCE, "build"))
    parser.add_argument("source_dir", nargs="?", default=SOURCE)
    parser.add_argument("--check", action="store_true", help="compare the answers only (no wrk)")
    parser.add_argument("--seconds", type=int, default=5, help="seconds of one wrk run (default 5)")
    parser.add_argument("--rounds", type=int, default=3, help="interleaved rounds (default 3)")
    parser.add_argument("--workers", type=int, default=4, help="FastCGI and PHP-FPM workers (default 4)")
    parser.add_argument("--fastcgi", choices=("auto", "on", "off"), default="auto")
    parser.add_argument("--connections", type=int, default=8, help="wrk's connections (default 8)")
    parser.add_argument("--only", action="append", choices=sorted(QUERIES), help="measure only this page")
    args = parser.parse_args()
    tools = ["lighttpd"] + ([] if args.check else ["wrk"])
    for tool in tools:
        if not shutil.which(tool) and not os.access("/usr/sbin/" + tool, os.X_OK):
            browser.skip(tool + " not installed")
    bench = Bench(args)
    if args.check and not bench.fpm_path:
        browser.skip("PHP-FPM not installed (scripts/install-deps.sh installs php-fpm and php-sqlite3)")
    # SIGTERM (a CTest time-out) runs the clean-up as SIGINT does.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    t = browser.Failures()
    try:
        bench.work = browser.reachable_work_dir("zemta-fcgibench-")
        laid_out = bench.lay_out()
        bench.seed()
        expected_xml = bench_xml(os.path.join(bench.inst, "zemtaxml"), "/zemtaroot/")
        if bench.fpm_path:
            bench.start_pool()
        else:
            print("PHP-FPM not installed: the PHP peer is left out", flush=True)
        bench.start_server(laid_out)
        print("FastCGI: %s; %d workers per program and in the PHP-FPM pool" %
              ("on" if bench.fastcgi else "not in this build (CGI and PHP-FPM only)", args.workers), flush=True)
        bench.compare(t, expected_xml)
        if args.check or t.count:
            t.exit()
        rc = bench.report(bench.measure())
    finally:
        bench.stop()
    sys.exit(rc)


if __name__ == "__main__":
    main()
