"""The example program on a full disk, through lighttpd on 127.0.0.1: the
installation's share (with the databases and tmp/) and its attachment
directory zemtafile/ each lie on a small tmpfs, which the test fills. Adds
(with and without an attachment), uploads, deletes, a commit the disk
refuses after the attachment was put in place, and an attachment that can't
be copied into a full zemtafile/ all answer the message page of -10040
("The server's disk is full; nothing was changed."); the databases stay
whole (PRAGMA integrity_check), nothing is left half written (no upload
file, no empty report, no attachment directory without its row), and
"zemtaadmin check" finds the installation clean. With room again, the next
add succeeds.

The mounts are made in a mount namespace of the test's own (lighttpd and the
programs it starts share it), so none of them outlives the test, and they
are unmounted on every way out as well. Needs root and the right to mount;
skipped (77) otherwise.

    python3 e2e/memo_full_disk_test.py BINARY_DIR SOURCE_DIR

Exit 0 passed, 1 failed, 77 skipped.
"""

import contextlib
import ctypes
import gc
import os
import shutil
import sqlite3
import stat
import subprocess
import sys
import tempfile
import urllib.parse

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import memo_server_test as memo  # noqa: E402

DISK_FULL = -10040
DISK_SIZE = 8 * 1024 * 1024
CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18


def private_mounts():
    """Gives this process (and what it starts from now on) a mount namespace
    of its own, in which mounts don't reach the system's: True, or False
    when that is refused. Must run before any thread is started."""
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.unshare(CLONE_NEWNS) == 0 and libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) == 0


class SmallDisk:
    """A tmpfs of size bytes over directory, holding a copy of what was in
    it, with the directory's owner and mode. Unmounted on exit."""

    def __init__(self, directory, size):
        self.directory, self.size = directory, size
        self.filler = os.path.join(directory, "filler")
        self.mounted = False

    def __enter__(self):
        st = os.stat(self.directory)
        staging = tempfile.mkdtemp(prefix="zemta-disk-")
        try:
            subprocess.run(["cp", "-a", self.directory + "/.", staging], check=True)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=%o,uid=%d,gid=%d" % (
                self.size, stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid), "tmpfs", self.directory], check=True)
            self.mounted = True
            subprocess.run(["cp", "-a", staging + "/.", self.directory], check=True)
        except BaseException:
            self.__exit__()
            raise
        finally:
            shutil.rmtree(staging, ignore_errors=True)
        return self

    def fill(self, free=0):
        """Fills the disk, then gives back about free bytes (whole pages)."""
        fd = os.open(self.filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            chunk = b"\0" * 65536
            size = 0
            try:
                while True:
                    size += os.write(fd, chunk)
            except OSError:
                pass
            os.ftruncate(fd, max(0, size - free) // 4096 * 4096)
        finally:
            os.close(fd)

    def empty(self):
        if os.path.exists(self.filler):
            os.remove(self.filler)

    def __exit__(self, *exc):
        if self.mounted:
            # Lazily when a file is still open on it (a request that failed
            # the test, say): the namespace goes with the test anyway.
            # Connections of Python's sqlite3 close only when the garbage
            # collector frees them (they are in a reference cycle).
            gc.collect()
            if subprocess.run(["umount", self.directory], check=False).returncode != 0:
                subprocess.run(["umount", "-l", self.directory], check=False)
            self.mounted = False
        return False


def half_written(m):
    """What a failed request must not leave: upload files, empty reports or
    files of the tmp/ directories, database journals."""
    left = []
    tmp_dirs = [m.tmp_dir]
    users = os.path.join(m.server.share, "user")
    if os.path.isdir(users):
        tmp_dirs += [os.path.join(users, u, "tmp") for u in os.listdir(users)]
    for d in tmp_dirs:
        for name in os.listdir(d) if os.path.isdir(d) else []:
            path = os.path.join(d, name)
            # The reports' budget keeps its state and (empty) lock file there.
            if name in ("zemtareport", "zemtareport.lk"):
                continue
            if name.startswith("tmp") or os.path.getsize(path) == 0:
                left.append(path)
    left += [n for n in os.listdir(m.db_dir) if n.endswith("-journal")]
    return left


def reports_of(m, user):
    d = os.path.join(m.server.share, "user", user, "tmp")
    texts = []
    for name in sorted(os.listdir(d)) if os.path.isdir(d) else []:
        with open(os.path.join(d, name), "rb") as f:
            texts.append(f.read().decode("utf-8", "replace"))
    return texts


def main():
    binary_dir, source_dir = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        browser.skip("mounting a small disk needs root")
    if not private_mounts():
        browser.skip("no mount namespace of its own here")
    t = browser.Failures()
    with browser.Server(binary_dir, source_dir) as server:
        m = memo.Memo(server, t)
        taro = m.admin("add-user", "--login", "taro", server.installation).strip()
        token = m.start_session(taro)[0]
        answer = m.add(token, "残るメモ", "", ("kept.txt", b"kept\n"))
        m.redirected_to_list(answer, "a memo before the disk fills")
        first = m.memo_rows(taro)[0][0]
        with SmallDisk(server.share, DISK_SIZE) as share, SmallDisk(m.file_dir, DISK_SIZE) as files:
            before_rows = m.memo_rows(taro)
            before_dirs = m.record_dirs(taro)

            def unchanged(what):
                t.equal(m.memo_rows(taro), before_rows, what + ": the memos are as they were")
                t.equal(m.record_dirs(taro), before_dirs, what + ": no attachment directory was left")
                t.equal(half_written(m), [], what + ": nothing half written")

            share.fill()
            # Regression: the upload that could not be spooled was said as
            # form data that can't be decoded (-10115).
            m.message_is(m.add(token, "アップロード", "", ("up.bin", os.urandom(65536))), DISK_FULL,
                         "upload on a full share")
            unchanged("upload on a full share")
            m.message_is(m.add(token, "添付なし", "本文"), DISK_FULL, "add without attachment on a full share")
            unchanged("add on a full share")
            # Regression: the delete answered a bare "-1006".
            m.message_is(m.post(token, [("pg", "delete"), ("id", first), ("zemtaconfirm", "1")]), DISK_FULL,
                         "confirmed delete on a full share")
            unchanged("delete on a full share")
            t.check(m.stored_file(taro, first) == b"kept\n", "the memo kept its attachment")
            answer = m.request("POST", memo.PROGRAM, token, urllib.parse.urlencode(
                [("pg", "delete"), ("id", first), ("zemtaconfirm", "1")]), lang="en")
            m.message_is(answer, DISK_FULL, "confirmed delete on a full share (en)", lang="en")
            unchanged("delete on a full share (en)")

            # Room for the upload and the journal, not for the new row: the
            # commit is refused after the attachment was put in place.
            # Regression: the attachment stayed without its row.
            share.fill(free=96 * 1024)
            m.message_is(m.add(token, "書ききれないメモ", "長い本文" * 40000, ("c.bin", os.urandom(4096))),
                         DISK_FULL, "add whose commit the disk refuses")
            unchanged("add whose commit the disk refuses")
            t.check(any("5b434d53576e3a3837355d" in r for r in reports_of(m, taro)),
                    "the report of that add names the failed commit ([CMSWn:875])")

            # Room in the share, none in zemtafile/: the attachment can't be
            # copied into place (the two lie on different disks).
            share.empty()
            files.fill()
            m.message_is(m.add(token, "置けないメモ", "", ("f.bin", os.urandom(65536))), DISK_FULL,
                         "add whose attachment the full zemtafile/ refuses")
            unchanged("add on a full zemtafile/")

            for path in (os.path.join(m.db_dir, "zemtacom.db"), m.private_db(taro)):
                with contextlib.closing(sqlite3.connect("file:%s?mode=ro" % path, uri=True)) as db:
                    t.equal(db.execute("PRAGMA integrity_check").fetchone()[0], "ok",
                            "integrity of " + os.path.basename(path))
            status, said = m.admin_run("check", server.installation)
            t.equal(status, 0, "zemtaadmin check: clean (%s)" % said.strip())

            files.empty()
            m.redirected_to_list(m.add(token, "空いたメモ", "", ("ok.txt", b"room again\n")), "add with room again")
            t.equal(len(m.memo_rows(taro)), len(before_rows) + 1, "the add with room again stored its memo")
        server.check_no_sanitizer_report(t)
    t.exit()


if __name__ == "__main__":
    main()
