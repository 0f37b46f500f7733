#!/usr/bin/env python3
"""Writes cmake/zemta-startup.order: the symbols whose code and data one
request of each program touches, in the order it first touches them.

A new CGI process takes a page fault for every page of its image it touches
(64 KB of code around it are mapped at once, data pages one by one). The
linker (ld.lld --symbol-ordering-file, see cmake/zemtaProgram.cmake) puts
the sections holding these symbols first, so a request runs from a few
contiguous pages instead of pages spread over the whole program.

The requests are the benchmarks' own, laid out by them with KEEP=1:
  - bench/startup_bench: the XML program sends a definition file;
  - bench/memorequest_bench: the example program lists 100 memos.
Each runs once under Valgrind's lackey tool, which logs every instruction
and data address; the program's symbol table (nm) names them.

  tools/startup_order.py [BUILD_DIR] [OUTPUT]

BUILD_DIR defaults to ./build (configured without sanitizers, built), OUTPUT
to cmake/zemta-startup.order beside this script. Needs valgrind and nm.
Run it again when a request's path changes much (a new module, another C
library); a stale list costs page faults, never correctness: the linker
ignores names it does not find.
"""
import bisect
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Valgrind gives a program no vDSO, so glibc's start-up code that links the
# vDSO in never runs under it; a real process runs these.
VDSO_SETUP = ["_dl_new_object", "_dl_setup_hash", "_dl_add_to_namespace_list",
              "_dl_lookup_symbol_x", "do_lookup_x", "check_match"]

# The variants of glibc's string functions: valgrind's virtual CPU picks one
# (say __memchr_avx2), another CPU another (__memchr_evex). Every variant a
# current x86-64 CPU may pick is listed with the one seen, a family at a
# time, so that a CPU's own lie together: AVX-512 (evex), AVX2, then the
# baseline SSE2 ones, which come after the example program's code.
VARIANT = re.compile(r"^(__\w+?)_(sse2|ssse3|sse4_1|sse4_2|avx|avx2|evex|avx512)(_|$)")
FAMILIES = [re.compile(r"_(evex|avx512)(_|$)"), re.compile(r"_(avx2|avx)(_|$)"), re.compile(r"_sse2(_|$)")]

CODE_TYPES = set("tTWwi")
DATA_TYPES = set("dDbBrRvVgGsS")


def fail(message):
    sys.stderr.write("startup_order: %s\n" % message)
    sys.exit(1)


def run_kept(command):
    """Runs a benchmark with KEEP=1; returns the directory it kept."""
    env = dict(os.environ, KEEP="1")
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    kept = [line[len("kept: "):] for line in result.stdout.splitlines() if line.startswith("kept: ")]
    if not kept:
        fail("%s kept no installation:\n%s%s" % (command[0], result.stdout, result.stderr))
    return kept[0]


def read_env(path):
    """The request.env a benchmark wrote: NAME='value' lines."""
    env = {}
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if "=" not in line:
                continue
            name, value = line.split("=", 1)
            env[name] = shlex.split(value)[0] if value else ""
    return env


def trace(program, cwd, env, log):
    """Runs program once under lackey; the log holds every address it touched."""
    # A real process does not run glibc's and libstdc++'s freeres at exit.
    result = subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", "--run-libc-freeres=no",
                             "--run-cxx-freeres=no", "--log-file=" + log, program],
                            cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        fail("%s failed under valgrind: %s" % (program, result.stderr))


class Image:
    """The sized symbols of a program, code and data apart."""

    def __init__(self, program):
        out = subprocess.run(["nm", "-nS", "--defined-only", program], stdout=subprocess.PIPE, text=True,
                             check=True).stdout
        self.code, self.data, self.names = [], [], set()
        for line in out.splitlines():
            fields = line.split()
            if len(fields) == 3:  # no size: a label, or assembly without one
                fields.insert(1, "0")
            if len(fields) != 4:
                continue
            address, size, kind, name = int(fields[0], 16), int(fields[1], 16), fields[2], fields[3]
            self.names.add(name)
            if kind in CODE_TYPES:
                self.code.append((address, size, name))
            elif kind in DATA_TYPES:
                self.data.append((address, size, name))
        self.code_starts = [s[0] for s in self.code]
        self.data_starts = [s[0] for s in self.data]

    @staticmethod
    def _find(starts, symbols, address, nearest):
        """The symbol holding address: a sized one around it (aliases and
        labels inside a function come first), else with nearest the closest
        one before it."""
        i = bisect.bisect_right(starts, address) - 1
        for j in range(i, max(i - 16, -1), -1):
            start, size, name = symbols[j]
            if start <= address < start + size:
                return name
        return symbols[i][2] if nearest and i >= 0 else None

    def code_symbol(self, address):
        return self._find(self.code_starts, self.code, address, True)

    def data_symbol(self, address):
        # String literals have no symbol of their own; the linker merges them.
        return self._find(self.data_starts, self.data, address, False)


def touched(program, log):
    """The code and the data symbols the run touched, in first-touch order."""
    image = Image(program)
    code, data = {}, {}
    with open(log) as f:
        for line in f:
            if line.startswith("=="):
                continue
            fields = line.split()
            if len(fields) != 2:
                continue
            address = int(fields[1].split(",")[0], 16)
            if fields[0] == "I":
                name = image.code_symbol(address)
                if name:
                    code.setdefault(name, None)
            else:
                name = image.data_symbol(address)
                if name:
                    data.setdefault(name, None)
    bases = set()
    for name in code:
        m = VARIANT.match(name)
        if m:
            bases.add(m.group(1) + "_")
    variants = [[] for _ in FAMILIES]
    for name in sorted(image.names):
        if not any(name.startswith(b) for b in bases) or "_rtm" in name:
            continue
        for family, pattern in zip(variants, FAMILIES):
            if pattern.search(name):
                family.append(name)
                break
    return list(code), variants, list(data)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(SOURCE_DIR, "cmake", "zemta-startup.order")
    for tool in ("valgrind", "nm"):
        if not shutil.which(tool):
            fail("%s not found" % tool)
    xml = os.path.join(build, "zemtajsxml", "zemtajsxml.exe")
    work = tempfile.mkdtemp(prefix="zemta-order-")
    kept = []
    runs = []
    try:
        # Each run: the program, the directory it runs in, its request.env.
        d = run_kept([os.path.join(build, "bench", "startup_bench"), xml, "5"])
        kept.append(d)
        runs.append((xml, d, os.path.join(d, "request.env")))
        d = run_kept([os.path.join(build, "bench", "memorequest_bench"), "5", "1"])
        kept.append(d)
        inst = os.path.join(d, "run", "cgi-bin")
        runs.append((os.path.join(inst, "zemtamemo.exe"), inst, os.path.join(d, "request.env")))

        codes, data, variants = [], [], [[] for _ in FAMILIES]
        for program, cwd, env_file in runs:
            log = os.path.join(work, os.path.basename(program) + ".lackey")
            trace(program, cwd, read_env(env_file), log)
            code, found, touched_data = touched(program, log)
            codes.append(code)
            for family, names in zip(variants, found):
                family += names
            data += touched_data
    finally:
        for d in kept:
            shutil.rmtree(d, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)

    seen = set()
    lines = []
    # The XML program's code first, then what every process runs (the vDSO's
    # start-up, the string functions' variants), then the example program's
    # further code (mostly SQLite and the page renderer), then the data.
    evex, avx2, sse2 = variants
    for name in codes[0] + VDSO_SETUP + evex + avx2 + codes[1] + sse2 + data:
        if name not in seen:
            seen.add(name)
            lines.append(name)
    with open(output, "w") as f:
        f.write("# The symbols one request of zemtajsxml.exe and of zemtamemo.exe touches, code\n"
                "# first, in the order first touched; ld.lld --symbol-ordering-file puts their\n"
                "# sections first. Generated by tools/startup_order.py: do not edit.\n")
        for name in lines:
            f.write(name + "\n")
    print("%s: %d symbols" % (output, len(lines)))


if __name__ == "__main__":
    main()
