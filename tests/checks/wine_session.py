#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Starts or stops the Wine session that the Windows tests run in, in the
prefix that WINEPREFIX names (from the tests' environment): start keeps one
wineserver up and boots the prefix, so that Wine's background services are
up before the first case; stop ends the wineserver and all it started.

    wine_session.py start|stop
"""

import os
import sys

# The shared module is imported from the source tree, which the tests do
# not write to.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tolvarin_test as tt  # noqa: E402

if __name__ == "__main__":
    if sys.argv[1:] not in (["start"], ["stop"]):
        sys.exit("usage: wine_session.py start|stop")
    env = tt.wine_environment(os.environ["WINEPREFIX"])
    (tt.wine_start if sys.argv[1] == "start" else tt.wine_stop)(env)
