#!/usr/bin/env python3
"""How fast `vornex users list` runs over a big user base (JSON against `grep -c` of the same
USERS.BBS, CSV and TSV against JSON), and how much memory an import of the whole base's export
takes.

Then bulk changes beside list --where of the same users (see bulk below).

Usage: bench/users_bench.py [BUILD_DIR] [--users N] [--runs K]
Prints the median of K runs (default 5) of each, output to /dev/null. The commands take turns
round by round, and each ratio is the median of the rounds' own ratios, so that a machine
that slows down for a while slows all of them alike.
Goals: list --format json at most 2 times grep -c; csv and tsv no slower than json; the peak
memory of import --dry-run of an export at most 2 times its size plus 16 MB; check under 16 MB
(beside cat of the three files); export at most 1.5 times list --format json; one set as fast
on this base as on one of 40 users.
"""
import datetime, os, resource, shutil, statistics, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_bench import options, rounds  # noqa: E402


def ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))


def peak_mb(argv, env, cwd):
    """The peak resident memory of one run of argv, in MB, from wait4's ru_maxrss of that child.
    A child forked from this bench starts with the bench's own pages counted, so GNU time (a
    small process that forks it and reads the same wait4 figure) measures it where it is
    installed; otherwise the figure is an upper bound, said so."""
    if shutil.which("time", path="/usr/bin"):
        run = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, check=False)
        return int(run.stderr.strip().splitlines()[-1]) / 1e3, ""
    child = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss / 1e3, " (at most: the bench's own pages are counted in)"


def check_export_and_set(build, work, env, program, users, runs):
    """check beside cat of the three files (time, and its memory against its goal), export beside
    list --format json, and one set on this base beside one on a base of 40 users."""
    ra = os.path.join(work, "RA")
    files = " ".join(f"'{os.path.join(ra, name)}'" for name in ("USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS"))
    small = tempfile.mkdtemp(prefix="vornex-users-40-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), small, "--users", "40"], check=True, stdout=subprocess.DEVNULL)
        small_env = dict(env, VORNEX_DRIVE_C=small)
        check_t, cat_t, export_t, json_t = rounds([f"'{program}' users check > /dev/null",
                                                   f"cat {files} > /dev/null",
                                                   f"'{program}' users export > /dev/null",
                                                   f"'{program}' users list --format json > /dev/null"], runs, env, work)
        set_big = rounds([f"'{program}' users set 5 Comment=bench > /dev/null"], runs, env, work)[0]
        set_small = rounds([f"'{program}' users set 5 Comment=bench > /dev/null"], runs, small_env, small)[0]
        check_peak, check_note = peak_mb([program, "users", "check"], env, work)
        export_peak, export_note = peak_mb([program, "users", "export"], env, work)
        median = statistics.median
        print(f"  check               {median(check_t):8.2f} ms   check / cat of the three files = {ratio(check_t, cat_t):5.2f} "
              f"(cat {median(cat_t):.2f} ms)")
        print(f"  check               {check_peak:8.1f} MB peak (goal: under 16 MB){check_note}")
        print(f"  export              {median(export_t):8.2f} ms   export / list --format json = {ratio(export_t, json_t):5.2f} "
              f"(goal: at most 1.5), {export_peak:.1f} MB peak{export_note}")
        print(f"  set 5 Comment=      {median(set_big):8.2f} ms   at {users} users / at 40 = {ratio(set_big, set_small):5.2f} "
              f"(goal: flat, at most 1.5; {median(set_small):.2f} ms at 40)")
    finally:
        shutil.rmtree(small, ignore_errors=True)


def main():
    build, users, runs = options(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="vornex-users-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", str(users)], check=True, stdout=subprocess.DEVNULL)
        users_bbs = os.path.join(work, "RA", "USERS.BBS")
        env = {"VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin"}
        program = os.path.join(build, "vornex")
        size = len(subprocess.run([program, "users", "list", "--format", "json"], env=env, cwd=work,
                                  stdout=subprocess.PIPE, check=True).stdout)
        json_t, grep_t, csv_t, tsv_t = rounds([f"'{program}' users list --format json > /dev/null",
                                                f"grep -c QQZZXXNOONE '{users_bbs}' > /dev/null",
                                                f"'{program}' users list --format csv > /dev/null",
                                                f"'{program}' users list --format tsv > /dev/null"], runs, env, work)
        listing, grep, csv, tsv = (statistics.median(t) for t in (json_t, grep_t, csv_t, tsv_t))
        export = os.path.join(work, "export.json")
        with open(export, "wb") as out:
            subprocess.run([program, "users", "export"], env=env, cwd=work, stdout=out, check=True)
        # The peak resident memory of the import, from the kernel's account of the child.
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        subprocess.run([program, "users", "import", export, "--dry-run"], env=env, cwd=work, stdout=subprocess.DEVNULL, check=True)
        peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        export_mb = os.path.getsize(export) / 1e6
        print(f"vornex users over {users} users ({os.path.getsize(users_bbs) / 1e6:.1f} MB), median of {runs}:")
        print(f"  list --format json  {listing:8.2f} ms   ({size / 1e6:.1f} MB of JSON)")
        print(f"  grep -c             {grep:8.2f} ms   list / grep = {ratio(json_t, grep_t):5.2f} (goal: at most 2)")
        print(f"  list --format csv   {csv:8.2f} ms   csv / json  = {ratio(csv_t, json_t):5.2f} (goal: at most 1)")
        print(f"  list --format tsv   {tsv:8.2f} ms   tsv / json  = {ratio(tsv_t, json_t):5.2f} (goal: at most 1)")
        note = "" if peak_kb > before else " (peak of an earlier child: at most this)"
        print(f"  import --dry-run    {peak_kb / 1e3:8.1f} MB peak for a {export_mb:.1f} MB export "
              f"(goal: at most {2 * export_mb + 16:.1f} MB){note}")
        check_export_and_set(build, work, env, program, users, runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def strace_calls(command, env, cwd):
    """All system calls of a command and of its children, and those that write (write, pwrite64), by strace -c."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as out:
        subprocess.run(["strace", "-f", "-c", "-o", out.name] + command, env=env, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        total = writes = 0
        for line in out.read().splitlines():
            fields = line.split()
            if len(fields) >= 5 and fields[-1] != "total" and fields[3].isdigit():
                total += int(fields[3])
                if fields[-1] in ("write", "pwrite64", "writev", "pwritev"):
                    writes += int(fields[3])
        return total, writes


def bulk(build, users, runs):
    """Bulk changes beside list --where of the same users: set --where --dry-run (Comment= and
    Handle=, whose name check is one walk of the base), purge, the system calls an applied
    bulk change makes a user, and an import of a user who gives a key 120,000 times beside jq
    on the same file.
    Goals: a dry run at most 3 times list --where; Handle= at most 2 times Comment=; an
    applied bulk change at most 20 system calls a user beyond its writes; the import of the
    120,000 keys at most 10 times jq."""
    work = tempfile.mkdtemp(prefix="vornex-bulk-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", str(users)], check=True, stdout=subprocess.DEVNULL)
        # A board as it runs: its log and its history written at every save.
        env = {"VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin",
               "VORNEX_LOG": os.path.join(work, "vornex.log"), "VORNEX_HISTORY": os.path.join(work, "vornex.history")}
        program = os.path.join(build, "vornex")
        where = "Location~leeds"
        chosen = len(subprocess.run([program, "users", "list", "--where", where, "--format", "csv", "--fields", "Number"],
                                    env=env, cwd=work, stdout=subprocess.PIPE, check=True).stdout.splitlines()) - 1
        year_ago = (datetime.date.today() - datetime.timedelta(days=365)).isoformat()
        list_t, comment_t, handle_t, inactive_t, purge_t = rounds([
            f"'{program}' users list --where '{where}'",
            f"'{program}' users set --where '{where}' Comment=x --dry-run",
            f"'{program}' users set --where '{where}' Handle=Someone --dry-run",
            f"'{program}' users list --where 'LastDate<{year_ago}'",
            f"'{program}' users purge --inactive 365"], runs, env, work)
        print(f"bulk changes over {users} users, median of {runs}; --where {where} chooses {chosen}:")
        print(f"  list --where                  {statistics.median(list_t):8.2f} ms")
        print(f"  set --where Comment= dry run  {statistics.median(comment_t):8.2f} ms   / list --where = "
              f"{ratio(comment_t, list_t):5.2f} (goal: at most 3)")
        print(f"  set --where Handle= dry run   {statistics.median(handle_t):8.2f} ms   / Comment=     = "
              f"{ratio(handle_t, comment_t):5.2f} (goal: at most 2; refused: one handle for {chosen} users)")
        print(f"  list --where LastDate<{year_ago} {statistics.median(inactive_t):8.2f} ms")
        print(f"  purge --inactive 365          {statistics.median(purge_t):8.2f} ms   / list --where = "
              f"{ratio(purge_t, inactive_t):5.2f} (goal: at most 3)")
        if shutil.which("strace"):
            nobody_calls, _ = strace_calls([program, "users", "set", "--where", "Location~nowhere at all", "Comment=y"], env, work)
            calls, writes = strace_calls([program, "users", "set", "--where", where, "Comment=y"], env, work)
            print(f"  applied set --where            {calls} system calls, {writes} of them writes, "
                  f"{nobody_calls} for a run that chooses nobody")
            print(f"  a user beyond its writes       {(calls - writes - nobody_calls) / max(chosen, 1):8.1f} calls (goal: at most 20)")
        else:
            print("  (strace is not installed: no count of system calls)")
        keys = os.path.join(work, "keys.json")
        with open(keys, "w") as out:
            out.write('{"users":[{"Number":3,"Name":"Linda Olsen",' + ",".join(f'"K{i}":1' for i in range(120000)) +
                      ',"Security":1,"Security":2}]}')
        import_t, jq_t = rounds([f"'{program}' users import '{keys}' --dry-run", f"jq . '{keys}'"], runs, env, work)
        print(f"  import of 120,000 keys        {statistics.median(import_t):8.2f} ms   / jq = "
              f"{ratio(import_t, jq_t):5.2f} (goal: at most 10; refused: Security twice)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
    bulk(*options(sys.argv[1:]))
