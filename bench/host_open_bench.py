#!/usr/bin/env python3
"""The host opening its piece-record module (which reads every record of f_jijm) beside the
sqlite3 command-line shell reading the same rows of the same file to /dev/null: wall time and
peak memory of each process, and the size of the database file.

    host_open_bench.py <folder> [--records 1000000,5000000,10000000] [--runs 2] [--build build]

Databases f_<N>.mdb are made in <folder> with wagedb when missing and reused afterwards
(10 million records take a while to make). Each side runs `--runs` times, alternately, and the
best wall time, CPU time (user + system) and the lowest peak are printed; the machine is shared,
so wall time carries some of the neighbours' load on both sides alike.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def timed(cmd, env=None):
    """Runs cmd under /usr/bin/time -v; (exit status, wall seconds, peak KiB, CPU seconds)."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".time") as t:
        with open(os.devnull, "wb") as null:
            rc = subprocess.call(["/usr/bin/time", "-v", "-o", t.name] + cmd, stdout=null, stderr=null, env=env)
        text = t.read()
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", text).group(1)
    secs = 0.0
    for part in wall.split(":"):
        secs = secs * 60 + float(part)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    cpu = float(re.search(r"User time \(seconds\): (\S+)", text).group(1)) + \
        float(re.search(r"System time \(seconds\): (\S+)", text).group(1))
    status = re.search(r"Exit status: (\d+)", text)
    return (int(status.group(1)) if status else rc), secs, peak, cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--records", default="1000000,5000000,10000000")
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    wagedb = os.path.join(build, "app", "wagedb")
    host = os.path.join(build, "app", "wagemain.exe")
    os.makedirs(a.folder, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    print("%-10s %9s %8s %8s %9s %10s %9s %11s %7s %7s %7s %9s" % (
        "records", "file MiB", "host s", "cpu s", "host MiB", "sqlite3 s", "cpu s", "sqlite3 MiB",
        "wall x", "cpu x", "peak x", "peak/file"))
    failed = False
    for n in [int(x) for x in a.records.split(",") if x]:
        db = os.path.abspath(os.path.join(a.folder, "f_%d.mdb" % n))
        if not os.path.exists(db):
            print("making %s ..." % db, file=sys.stderr, flush=True)
            subprocess.check_call([wagedb, "create", db, "--dialect", "MSSQL", "--records", str(n)],
                                  stdout=subprocess.DEVNULL)
        prog = os.path.join(a.folder, "host-%d" % n)
        os.makedirs(prog, exist_ok=True)
        with open(os.path.join(prog, "Usertem.ini"), "wb") as f:
            f.write(b"[main Position]\r\nconnectionstr=MSSQL#file:" + db.encode() + b"\r\n")
        best_host = best_cli = None
        for _ in range(a.runs):
            rc, hs, hp, hc = timed([host, "系统管理员", "f_jijm", "--quit", "--program-dir", prog], env)
            if rc != 0:
                print("host failed with status %d at %d records (see %s/Error.Log)" % (rc, n, prog), file=sys.stderr)
                failed = True
                break
            rc2, cs, cp, cc = timed(["sqlite3", db, "select * from f_jijm"])
            if rc2 != 0:
                print("sqlite3 failed with status %d" % rc2, file=sys.stderr)
                failed = True
                break
            best_host = (hs, hp, hc) if best_host is None else tuple(map(min, best_host, (hs, hp, hc)))
            best_cli = (cs, cp, cc) if best_cli is None else tuple(map(min, best_cli, (cs, cp, cc)))
        if best_host is None:
            continue
        size = os.path.getsize(db) / 1024.0
        print("%-10d %9.0f %8.2f %8.2f %9.0f %10.2f %9.2f %11.0f %6.2fx %6.2fx %6.2fx %8.2fx" % (
            n, size / 1024, best_host[0], best_host[2], best_host[1] / 1024, best_cli[0], best_cli[2],
            best_cli[1] / 1024, best_host[0] / max(best_cli[0], 0.01), best_host[2] / max(best_cli[2], 0.01),
            best_host[1] / max(best_cli[1], 1), best_host[1] / size), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
