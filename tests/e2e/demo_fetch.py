#!/usr/bin/python3
"""The demo as a new user meets it, in the window: signed in to the sandbox back-office (whose AI
configuration points at the sandbox's AI stand-in) and to its Odoo, the user copies the demo shop's
oak stool page and presses "Fetch product data"; the form shows the product's name, price and
reference, each filled field carries the AI's source marker, and the pictures reach the copy board.

Runs like accessibility_walk.py (whose helpers it uses), under run-in-session.sh --xvfb.
usage: demo_fetch.py QUIVERLY QUIVERLY_SANDBOX
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility_walk as walk  # noqa: E402

Role = walk.Role
FETCH_LIMIT = 60.0


def field_text(window, label):
    field = walk.find(window, lambda acc: walk.role(acc) == Role.TEXT and walk.name(acc).startswith(label))
    return None if field is None else walk.Atspi.Text.get_text(field, 0, -1)


def is_ai_notice(acc):
    # The notice goes on with the tokens the AI used: "(1,234 tokens in, 56 out)".
    name = walk.name(acc)
    return name.startswith("Product data extracted (AI: Claude (sandbox)) (") and name.endswith(" out)")


def drive(app_process, sandbox):
    _, window = walk.reach_product_page(app_process)
    subprocess.run(["xclip", "-selection", "clipboard"], input=sandbox + "/shop/woo-product", text=True,
                   check=True)
    fetch = walk.wait_for(lambda: walk.find(window, walk.by(Role.PUSH_BUTTON, "Fetch product data")),
                          walk.SCREEN_LIMIT, "the copied link's fetch button")
    walk.activate(window, "product page", lambda acc: walk.key_of(acc) == walk.key_of(fetch))
    # The notice goes by itself after a few seconds: it is looked for while the form fills, not
    # after the slower checks below.
    noticed = []

    def filled():
        if not noticed and walk.find(window, is_ai_notice):
            noticed.append(True)
        return field_text(window, "Product Name") == "Solid Oak Stool"

    walk.wait_for(filled, FETCH_LIMIT, "the fetched product's name")
    if not noticed:
        try:
            walk.wait_for(lambda: walk.find(window, is_ai_notice), walk.SCREEN_LIMIT, "the AI notice")
            noticed.append(True)
        except TimeoutError:
            pass
    failures = []
    for label, expected in (("Sales Price", "1299"), ("Internal Reference", "OAK-ST-3")):
        if field_text(window, label) != expected:
            failures.append(f"{label}: {field_text(window, label)!r}, expected {expected!r}")
    markers = [acc for acc in walk.walk(window)
               if (acc.get_description() or "").startswith("Suggested by the AI, please check it (Claude (sandbox))")]
    if len(markers) < 3:
        failures.append(f"{len(markers)} AI source markers, expected one per filled field")
    pictures = [acc for acc in walk.walk(window) if walk.name(acc).startswith("Copied picture")]
    if not pictures:
        failures.append("no picture reached the copy board")
    if not noticed:
        failures.append("no notice of the AI extraction")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(walk.main(drive))
