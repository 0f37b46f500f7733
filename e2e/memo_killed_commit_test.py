"""A request of the example program killed (SIGKILL) while it waits at its
commit, through lighttpd on 127.0.0.1: another process holds a read
transaction on the user's private file, so the commit of a new memo waits
after the memo's attachment has been put in place; the test then kills the
program's process by its id. The attachment directory is left without its
row, and "zemtaadmin check" finds exactly that directory, "--repair" keeps
it within the grace period and removes exactly it with "--grace 0", and the
databases are whole.

    python3 e2e/memo_killed_commit_test.py BINARY_DIR SOURCE_DIR

As FastCGI (ZEMTA_TEST_MODE=fastcgi) the worker that serves the request is
killed, and the next request is answered by the others (or the one the
supervisor starts in its place).

Exit 0 passed, 1 failed, 77 skipped (lighttpd not installed).
"""

import contextlib
import os
import re
import signal
import sqlite3
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import memo_server_test as memo  # noqa: E402


def check(m, *options):
    """zemtaadmin check with options: (exit status, what it said)."""
    return m.admin_run("check", *options, m.server.installation)


def program_processes(program, holding=None):
    """The ids of the processes running program (an absolute path); with
    holding, only those that have that file open (as FastCGI, the worker
    that serves the request, not its siblings or their supervisor)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) != program:
                    continue
                fds = "/proc/%s/fd" % entry
                if holding is None or any(os.readlink(os.path.join(fds, fd)) == holding for fd in os.listdir(fds)):
                    found.append(int(entry))
            except OSError:
                pass
    return found


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def main():
    binary_dir, source_dir = sys.argv[1], sys.argv[2]
    t = browser.Failures()
    with browser.Server(binary_dir, source_dir) as server:
        m = memo.Memo(server, t)
        taro = m.admin("add-user", "--login", "taro", server.installation).strip()
        token, _ = m.start_session(taro)
        m.redirected_to_list(m.add(token, "残るメモ", "", ("kept.txt", b"kept\n")), "a first memo")
        before_rows = m.memo_rows(taro)
        before_dirs = m.record_dirs(taro)
        status, said = check(m)
        t.equal(status, 0, "check: a clean installation is clean (%s)" % said.strip())

        program = os.path.join(server.installation, "zemtamemo.exe")
        attachment = os.urandom(30000)
        answers = []
        with memo.ReadTransaction(m.private_db(taro)):
            client = threading.Thread(target=lambda: answers.append(
                _quietly(lambda: m.add(token, "消えるメモ", "", ("lost.bin", attachment)))))
            client.start()

            def placed():
                new = [d for d in m.record_dirs(taro) if d not in before_dirs]
                path = new and os.path.join(m.attachment_dir(taro, new[0]), memo.FILE_COLUMN, "data")
                return bool(new) and os.path.isfile(path) and os.path.getsize(path) == len(attachment)

            t.check(wait_for(placed, 20), "the attachment was put in place while the commit waits")
            pids = program_processes(program, m.private_db(taro))
            t.check(len(pids) == 1, "one request of the program is running", pids)
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            t.check(wait_for(lambda: not set(pids) & set(program_processes(program)), 20), "the request was killed")
            client.join(60)
        orphans = [d for d in m.record_dirs(taro) if d not in before_dirs]
        t.equal(len(orphans), 1, "the killed request left one attachment directory")
        orphan_dir = os.path.join(m.attachment_dir(taro, orphans[0] if orphans else "none"), "")

        status, said = check(m)
        t.equal(status, 1, "check: found")
        t.equal(re.findall(r"^orphan (.*): ", said, re.M), [orphan_dir], "check lists exactly the orphan")
        t.equal(re.findall(r"^missing .*$", said, re.M), [], "check: no row lost its attachment")
        t.equal(m.memo_rows(taro), before_rows, "the killed request's memo is not in the database")

        status, said = check(m, "--repair")
        t.equal(status, 1, "check --repair: the young orphan is kept")
        t.check(("kept " + orphan_dir) in said and os.path.isdir(orphan_dir), "kept within the grace period", said)
        status, said = check(m, "--repair", "--grace", "0")
        t.equal(status, 0, "check --repair --grace 0: nothing left")
        t.equal(re.findall(r"^removed (.*)$", said, re.M), [orphan_dir], "exactly the orphan was removed")
        t.equal(m.record_dirs(taro), before_dirs, "the other attachment directories stay")
        t.check(m.stored_file(taro, before_rows[0][0]) == b"kept\n", "the first memo keeps its attachment")
        status, said = check(m)
        t.equal(status, 0, "check: clean again (%s)" % said.strip())
        for path in (os.path.join(m.db_dir, "zemtacom.db"), m.private_db(taro)):
            with contextlib.closing(sqlite3.connect("file:%s?mode=ro" % path, uri=True)) as db:
                t.equal(db.execute("PRAGMA integrity_check").fetchone()[0], "ok",
                        "integrity of " + os.path.basename(path))
        # The request could not remove its upload: clean-tmp does.
        m.admin("clean-tmp", server.installation)
        m.no_uploads_left("after clean-tmp")
        m.redirected_to_list(m.add(token, "次のメモ", "", ("next.txt", b"next\n")), "the next add")
        server.check_no_sanitizer_report(t)
    t.exit()


def _quietly(request):
    """The answer of request, or the error the killed request's connection gave."""
    try:
        return request()
    except Exception as e:  # noqa: BLE001 (the connection may end any way)
        return e


if __name__ == "__main__":
    main()
