"""Running a pyodbc test module against the local stack through a private unixODBC configuration.

The parent process writes odbcinst.ini (the driver under test as ZELVARIN) and odbc.ini (one DSN
for the stack's demo database) into a temporary directory and runs the same script again as a
child whose environment points unixODBC there; the child runs the unittest classes.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from stack_env import load_env

SKIP = 77
CHILD_MARK = "ZELVARIN_PYODBC_TEST_CONFIG"


def db_sql(stack, sql):
    """Runs SQL as root with the mariadb client, outside the driver; rows as tab-joined lines."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    out = subprocess.run(
        ["mariadb", "--defaults-file=" + stack["ZELVARIN_DB_ROOT_CNF"], "-N", "-B",
         stack["ZELVARIN_DB_NAME"], "-e", sql],
        env=env, check=True, capture_output=True, text=True, timeout=60)
    return out.stdout.splitlines()


def _child_main(module, stack):
    # pyodbc is imported only here, once the environment points unixODBC at the private files.
    import pyodbc
    sys.modules[module].pyodbc = pyodbc
    stack.update(load_env(os.environ["ZELVARIN_STACK_ENV"]))
    result = unittest.main(module=module, argv=[sys.argv[0], "-v"] + sys.argv[1:], exit=False).result
    return 0 if result.wasSuccessful() else 1


def _parent_main(script, dsn, stack, cleanup):
    env_file = os.environ.get("ZELVARIN_STACK_ENV")
    if not env_file or not os.path.isfile(env_file):
        print("ZELVARIN_STACK_ENV is not set; skipping")
        return SKIP
    values = load_env(env_file)
    driver = os.environ.get("ZELVARIN_DRIVER_PATH") or values["ZELVARIN_DRIVER"]
    if not os.path.isfile(driver):
        print("driver %s not found" % driver, file=sys.stderr)
        return 1
    if subprocess.run(["/usr/bin/python3", "-c", "import pyodbc"]).returncode != 0:
        print("pyodbc not importable; skipping")
        return SKIP

    work = tempfile.mkdtemp(prefix="zelvarin-%s." % dsn)
    try:
        with open(os.path.join(work, "odbcinst.ini"), "w", encoding="utf-8") as f:
            f.write("[ZELVARIN]\nDescription = ZELVARIN ODBC driver under test\n"
                    "Driver = %s\nSetup = %s\n" % (driver, driver))
        fd = os.open(os.path.join(work, "odbc.ini"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write("[%s]\nDriver = ZELVARIN\nSERVER = %s\nDBSERVER = %s\nDATABASE = %s\n"
                    "USER = %s\nPASSWORD = %s\n" % (
                        dsn, values["ZELVARIN_SERVER_URL"], values["ZELVARIN_DB_SERVER"],
                        values["ZELVARIN_DB_NAME"], values["ZELVARIN_DB_USER"],
                        values["ZELVARIN_DB_PASSWORD"]))
        env = dict(os.environ)
        env.pop("ODBCSEARCH", None)
        env.update(ODBCSYSINI=work, ODBCINI=os.path.join(work, "odbc.ini"), HOME=work)
        env[CHILD_MARK] = work
        asan = os.environ.get("ZELVARIN_ASAN_RUNTIME")
        if asan:
            ldd = subprocess.run(["ldd", driver], capture_output=True, text=True).stdout
            if "libasan" in ldd:
                # python3 is not instrumented: the runtime has to come first, and the C++ runtime
                # with it, so that the runtime finds the exceptions the driver throws.
                cxx = [part.split()[2] for part in ldd.splitlines()
                       if "libstdc++" in part and len(part.split()) > 2]
                env["LD_PRELOAD"] = " ".join([asan] + cxx[:1])
                env["ASAN_OPTIONS"] = "detect_leaks=0"
        child = subprocess.run(["/usr/bin/python3", os.path.abspath(script)] + sys.argv[1:],
                               env=env, timeout=540)
        if child.returncode < 0:
            print("test process died of signal %d" % -child.returncode, file=sys.stderr)
            return 1
        return child.returncode
    finally:
        stack.update(values)
        try:
            cleanup()
        except Exception as e:  # leave the result of the run as it is
            print("cleanup: %s" % e, file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)


def main(script, module, dsn, stack, cleanup):
    """Entry point of a pyodbc test script: the parent sets up, the child runs the tests."""
    if os.environ.get(CHILD_MARK):
        return _child_main(module, stack)
    return _parent_main(script, dsn, stack, cleanup)
