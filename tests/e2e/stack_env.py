"""Reading the local stack's environment file (scripts/stack.sh writes it)."""

import re


def load_env(path):
    """The file's `export NAME='value'` lines as a dict."""
    env = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^export ([A-Za-z_][A-Za-z0-9_]*)='(.*)'$", line.rstrip("\n"))
            if m:
                env[m.group(1)] = m.group(2).replace("'\\''", "'")
    return env
