#!/usr/bin/python3
"""What users wait for, end to end through the Driver Manager on the local stack, with a driver that
talks to MariaDB directly measured beside it in the same run (runs interleaved, medians printed).

Usage: run_workloads.py WORKLOAD_PROGRAM [--runs N] [--only NAME,...]
(NAME "mixed": the table of five-column fetches on each way of writing a data source.)
Needs ZELVARIN_STACK_ENV (scripts/stack.sh start) and the direct driver's library.
"""
import argparse
import os
import re
import shlex
import statistics
import subprocess
import sys

DIRECT_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so"


def stack_env():
    path = os.environ.get("ZELVARIN_STACK_ENV")
    if not path:
        sys.exit("ZELVARIN_STACK_ENV is not set: start the stack first")
    env = {}
    for line in open(path, encoding="utf-8"):
        m = re.match(r"export (\w+)=(.*)", line.strip())
        if m:
            env[m.group(1)] = shlex.split(m.group(2))[0] if m.group(2) else ""
    return env


def sql(env, text):
    subprocess.run(["mariadb", "--defaults-file=" + env["ZELVARIN_DB_ROOT_CNF"], "--batch"],
                   input=text.encode(), check=True, stdout=subprocess.DEVNULL)


def scalar(env, text):
    out = subprocess.run(["mariadb", "--defaults-file=" + env["ZELVARIN_DB_ROOT_CNF"], "-N", "-B", "-e", text],
                         check=True, capture_output=True).stdout.decode().strip()
    return out


def prepare(env):
    if "zelvarin_bench" not in scalar(env, "SHOW DATABASES LIKE 'zelvarin_bench'"):
        print("preparing zelvarin_bench (1,000,000 rows)", file=sys.stderr)
        sql(env, """
CREATE DATABASE zelvarin_bench CHARACTER SET utf8mb4;
USE zelvarin_bench;
CREATE TABLE rows_1m (id INT NOT NULL PRIMARY KEY, name VARCHAR(60) NOT NULL, amount DECIMAL(12,2) NULL,
  created DATETIME NULL, note VARCHAR(100) NULL) ENGINE=InnoDB;
INSERT INTO rows_1m SELECT seq, CONCAT('name-', seq, '-', MD5(seq)), IF(seq % 5 = 0, NULL, seq / 100),
  IF(seq % 7 = 0, NULL, '2024-01-01 00:00:00' + INTERVAL seq SECOND),
  IF(seq % 5 = 1, NULL, CONCAT('note ', REPEAT(CHAR(97 + seq % 26), 20 + seq % 40)))
  FROM seq_1_to_1000000;
""")
    if "mixed_1m" not in scalar(env, "SHOW TABLES FROM zelvarin_bench LIKE 'mixed_1m'"):
        print("preparing zelvarin_bench.mixed_1m (1,000,000 rows)", file=sys.stderr)
        sql(env, """
USE zelvarin_bench;
CREATE TABLE mixed_1m (id INT NOT NULL PRIMARY KEY, label VARCHAR(40) NOT NULL, ratio DOUBLE NULL,
  stamp DATETIME NULL, note VARCHAR(200) NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
INSERT INTO mixed_1m SELECT seq,
  CONCAT(ELT(1 + seq % 4, 'Zürich', 'Łódź', 'São Paulo', '東京'), ' ', seq, ' ', LEFT(MD5(seq), 8)),
  IF(seq % 9 = 0, NULL, seq / 7e0), IF(seq % 11 = 0, NULL, '2024-01-01 00:00:00' + INTERVAL seq SECOND),
  IF(seq % 13 = 0, NULL, CONCAT('Größe ', seq, ': ', REPEAT('ça-va ', 5 + seq % 25)))
  FROM seq_1_to_1000000;
""")


def readme_dsn(env):
    """A data source written like the README's example (no SERVERMEMMAX), in the stack's odbc.ini."""
    name = "zelvarin_readme"
    path = env["ODBCINI"]
    if "[%s]" % name not in open(path, encoding="utf-8").read():
        with open(path, "a", encoding="utf-8") as f:
            f.write("\n[%s]\nDriver   = ZELVARIN\nSERVER   = %s\nDBSERVER = %s\nDATABASE = zelvarin_bench\n"
                    "USER     = %s\n" % (name, env["ZELVARIN_SERVER_URL"], env["ZELVARIN_DB_SERVER"],
                                           env["ZELVARIN_DB_USER"]))
    return name


def wide_database(env, tables):
    """The database of TABLES tables x 20 columns, made when missing; the other wide one is dropped,
    since every connect reads every database's catalog."""
    name = "zelvarin_wide_%d" % tables
    other = "zelvarin_wide_%d" % (12000 - tables)
    sql(env, "DROP DATABASE IF EXISTS %s;" % other)
    if name in scalar(env, "SHOW DATABASES LIKE '%s'" % name):
        return
    print("preparing %s (%d tables x 20 columns)" % (name, tables), file=sys.stderr)
    cols = ", ".join("c%02d %s" % (i, "INT" if i % 3 == 0 else "VARCHAR(%d)" % (10 + i)) for i in range(1, 20))
    statements = ["CREATE DATABASE %s CHARACTER SET utf8mb4;" % name, "USE %s;" % name]
    for t in range(tables):
        statements.append("CREATE TABLE t%05d (id INT NOT NULL PRIMARY KEY, %s, KEY k1 (c01), KEY k2 (c02, c03))"
                          " ENGINE=MyISAM;" % (t, cols))
    sql(env, "\n".join(statements))


def run(program, args):
    out = subprocess.run([program] + args, capture_output=True, timeout=900)
    if out.returncode != 0:
        return {"error": out.stderr.decode(errors="replace").strip()[:200]}
    values = {}
    for line in out.stdout.decode().splitlines():
        k, _, v = line.partition("=")
        values[k] = float(v)
    return values


def mixed_table(program, env, runs):
    """Five columns with non-ASCII text and DOUBLE, fetched on every way of writing a data source."""
    readme = readme_dsn(env)
    sides = [
        ("1,000 KB (README's example)", "DSN=%s;UID=%s;PWD=%s;UTF8REMOTE=YES"
         % (readme, env["ZELVARIN_DB_USER"], env["ZELVARIN_DB_PASSWORD"])),
        ("10,000 KB (connection string)",
         "DRIVER={ZELVARIN};SERVER=%s;DBSERVER=%s;UID=%s;PWD=%s;DATABASE=zelvarin_bench;UTF8REMOTE=YES"
         % (env["ZELVARIN_SERVER_URL"], env["ZELVARIN_DB_SERVER"], env["ZELVARIN_DB_USER"],
            env["ZELVARIN_DB_PASSWORD"])),
        ("1,000,000 KB (the stack's)", "DSN=%s;DATABASE=zelvarin_bench" % env["ZELVARIN_DSN"]),
        ("MariaDB connector",
         "DRIVER=%s;SERVER=127.0.0.1;PORT=%s;UID=%s;PWD=%s;DATABASE=zelvarin_bench;CHARSET=utf8mb4"
         % (DIRECT_DRIVER, env["ZELVARIN_DB_PORT"], env["ZELVARIN_DB_USER"], env["ZELVARIN_DB_PASSWORD"])),
    ]
    print()
    print("| rows | " + " | ".join(label for label, _ in sides) + " |")
    print("|---|" + "---|" * len(sides))
    for n in (200000, 1000000):
        data = float(scalar(env, "SELECT SUM(LENGTH(id) + LENGTH(label) + IFNULL(LENGTH(ratio), 0) + "
                                 "IF(stamp IS NULL, 0, 19) + IFNULL(LENGTH(note), 0)) "
                                 "FROM zelvarin_bench.mixed_1m WHERE id <= %d" % n))
        query = "SELECT id, label, ratio, stamp, note FROM mixed_1m WHERE id <= %d" % n
        samples = [[] for _ in sides]
        for _ in range(runs):
            for i, (_, connect) in enumerate(sides):
                samples[i].append(run(program, ["fetch", connect, query]))
        cells = []
        for side in samples:
            errors = [s["error"] for s in side if "error" in s]
            if errors:
                cells.append("fails: " + errors[0])
                continue
            peak = median(side, "peak_kb") - median(side, "base_kb")
            cells.append("%.2f s, %.2f B/B" % (median(side, "total_s"), peak * 1024 / data))
        print("| {:,} | ".format(n) + " | ".join(cells) + " |")
        sys.stdout.flush()


def php_peak_mb(env):
    """Largest peak resident size of the PHP server's processes (workers keep theirs)."""
    peak = 0
    pgid = env.get("ZELVARIN_PHP_PGID")
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if str(os.getpgid(int(pid))) != pgid:
                continue
            for line in open("/proc/%s/status" % pid):
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]))
        except (OSError, ProcessLookupError):
            pass
    return peak / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="")
    opts = parser.parse_args()
    only = [w for w in opts.only.split(",") if w]
    env = stack_env()
    os.environ["ODBCSYSINI"] = env["ODBCSYSINI"]
    os.environ["ODBCINI"] = env["ODBCINI"]
    os.environ.pop("ODBCSEARCH", None)
    prepare(env)

    ours = "DSN=%s;DATABASE=%%s" % env["ZELVARIN_DSN"]
    direct = ("DRIVER=%s;SERVER=127.0.0.1;PORT=%s;UID=%s;PWD=%s;DATABASE=%%s"
              % (DIRECT_DRIVER, env["ZELVARIN_DB_PORT"], env["ZELVARIN_DB_USER"], env["ZELVARIN_DB_PASSWORD"]))
    data_bytes = {}
    for n in (200000, 1000000):
        data_bytes[n] = float(scalar(env, "SELECT SUM(LENGTH(id) + LENGTH(name) + IFNULL(LENGTH(amount), 0) + "
                                          "IF(created IS NULL, 0, 19) + IFNULL(LENGTH(note), 0)) "
                                          "FROM zelvarin_bench.rows_1m WHERE id <= %d" % n))

    # name, label, database, arguments, timed key, the wide database it needs (which drops the other).
    workloads = [
        ("fetch_200k", "200,000 rows x 5 columns, SQLBindCol", "zelvarin_bench",
         ["fetch", None, "SELECT id, name, amount, created, note FROM rows_1m WHERE id <= 200000"], "total_s", None),
        ("fetch_1m", "1,000,000 rows x 5 columns, SQLBindCol", "zelvarin_bench",
         ["fetch", None, "SELECT id, name, amount, created, note FROM rows_1m"], "total_s", None),
        ("markers", "20,000 bound markers", "zelvarin_bench", ["markers", None, "rows_1m", "20000"], "markers_s",
         None),
        ("connect_2000", "connect, 2,000 tables x 20 columns", "zelvarin_wide_2000", ["connect", None], "connect_s",
         2000),
        ("ddl", "CREATE / ALTER / DROP with 2,000 tables", "zelvarin_wide_2000", ["ddl", None, "bench_ddl"],
         "create_s", 2000),
        ("catalog", "40 SQLColumns misses / 40 SQLColumns on one table / SQLTables '%' with 2,000 tables",
         "zelvarin_wide_2000", ["catalog", None, "t00042"], "misses_s", 2000),
        ("connect_10000", "connect, 10,000 tables x 20 columns", "zelvarin_wide_10000", ["connect", None],
         "connect_s", 10000),
    ]
    results = {}
    for name, label, database, args, key, wide in workloads:
        if only and name not in only:
            continue
        if wide:
            wide_database(env, wide)
        samples = {"ours": [], "direct": []}
        for _ in range(opts.runs):
            for side, template in (("ours", ours), ("direct", direct)):
                a = list(args)
                a[1] = template % database
                samples[side].append(run(opts.program, a))
        results[name] = (label, key, samples)
        php = php_peak_mb(env)
        print_row(name, label, key, samples, data_bytes, php)
        sys.stdout.flush()
    if not only or "mixed" in only:
        mixed_table(opts.program, env, opts.runs)


def median(samples, key):
    values = [s[key] for s in samples if key in s]
    return statistics.median(values) if values else None


def print_row(name, label, key, samples, data_bytes, php_mb):
    def fmt(side):
        errors = [s["error"] for s in samples[side] if "error" in s]
        if errors:
            return "fails: " + errors[0]
        m = median(samples[side], key)
        text = "%.3f s" % m
        if name == "ddl":
            text = "/".join("%.3f" % median(samples[side], k) for k in ("create_s", "alter_s", "drop_s")) + " s"
        if name == "catalog":
            text = "/".join("%.3f" % median(samples[side], k) for k in ("misses_s", "columns_s", "tables_s")) + " s"
        if name.startswith("fetch"):
            rows = 200000 if name == "fetch_200k" else 1000000
            peak = median(samples[side], "peak_kb") - median(samples[side], "base_kb")
            text += ", %.2f B/B peak" % (peak * 1024 / data_bytes[rows])
        return text

    ours, direct = fmt("ours"), fmt("direct")
    extra = ""
    if name.startswith("fetch"):
        extra = " (PHP worker peak so far %.0f MB)" % php_mb
    print("| %s | %s | %s |%s" % (label, ours, direct, extra))


if __name__ == "__main__":
    main()
