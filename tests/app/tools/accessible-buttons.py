#!/usr/bin/python3
# Prints the push buttons of a running program as assistive technologies see
# them through AT-SPI, one "name|description" line each, and exits 0; exits 1
# when the program shows none within 30 seconds.
# Usage: accessible-buttons.py PID   (on the program's session bus)
import sys
import time

import pyatspi


def push_buttons(node, found, depth=0):
    if node is None or depth > 60:
        return
    try:
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
            found.append(f"{node.name}|{node.description}")
        for child in node:
            push_buttons(child, found, depth + 1)
    except Exception:
        # A node that went away while it was being read.
        return


def main():
    pid = int(sys.argv[1])
    deadline = time.time() + 30
    while time.time() < deadline:
        for application in pyatspi.Registry.getDesktop(0):
            try:
                if application is None or application.get_process_id() != pid:
                    continue
            except Exception:
                continue
            found = []
            push_buttons(application, found)
            if len(found) >= 8:
                print("\n".join(found))
                return 0
        time.sleep(0.5)
    return 1


sys.exit(main())
