#!/usr/bin/env python3
"""API-key sign-in end to end: the real program, the sandbox, the real Secret Service.

`auth login` is typed into a real pseudo-terminal (the prompt is on standard error, the
key is not echoed), then `auth status`, `auth logout` twice; `auth login` from a pipe
fails before any prompt; the catalogue commands refuse before any catalogue request
while nobody is signed in or the workspace is inactive.

Run inside tests/e2e/with_keyring.sh with the sandbox fixture's environment
(BREVANTA_E2E_BIN, BREVANTA_E2E_STATE).
"""

import json
import os
import pty
import re
import select
import subprocess
import sys
import termios
import time

BIN = os.environ["BREVANTA_E2E_BIN"]
LOG = os.path.join(os.environ["BREVANTA_E2E_STATE"], "sandbox.log")
KEY = "bvk_test_active"
NOT_SIGNED_IN = "sign in with brevanta auth browser, or connect an API key with brevanta auth login\n"

# Only the saved credentials may decide who is signed in.
ENV = {k: v for k, v in os.environ.items() if k != "BREVANTA_API_KEY"}


def fail(message, *details):
    print("FAIL: " + message, file=sys.stderr)
    for detail in details:
        print("--- " + str(detail), file=sys.stderr)
    sys.exit(1)


def run(*args, stdin=subprocess.DEVNULL, env=None, input_text=None):
    done = subprocess.run([BIN, *args], input=input_text, stdin=None if input_text is not None else stdin,
                          capture_output=True, text=True, env=env or ENV, timeout=60)
    return done.returncode, done.stdout, done.stderr


def expect(condition, message, *details):
    if not condition:
        fail(message, *details)


class terminal:
    """The program on the follower side of a pseudo-terminal; we are the keyboard and the screen."""

    def __init__(self, *args):
        self.leader, follower = pty.openpty()
        self.process = subprocess.Popen([BIN, *args], stdin=follower, stdout=follower, stderr=follower, env=ENV,
                                        start_new_session=True)
        os.close(follower)
        self.screen = b""

    def read_until(self, pattern, timeout=30):
        deadline = time.monotonic() + timeout
        while pattern not in self.screen:
            left = deadline - time.monotonic()
            if left <= 0:
                fail("waited for %r" % pattern, self.screen)
            ready, _, _ = select.select([self.leader], [], [], left)
            if ready and not self.read_some():
                fail("the terminal closed before %r" % pattern, self.screen)

    def read_some(self):
        try:
            chunk = os.read(self.leader, 4096)
        except OSError:  # EIO once the program has ended
            return False
        self.screen += chunk
        return bool(chunk)

    def wait_for_hidden_input(self, timeout=30):
        # The prompt comes before echo goes off: type only once it is off.
        deadline = time.monotonic() + timeout
        while termios.tcgetattr(self.leader)[3] & termios.ECHO:
            if time.monotonic() > deadline:
                fail("echo never went off", self.screen)
            time.sleep(0.01)

    def type(self, keys):
        os.write(self.leader, keys.encode())

    def finish(self, timeout=60):
        code = self.process.wait(timeout=timeout)
        while self.read_some():
            pass
        self.echo_after = bool(termios.tcgetattr(self.leader)[3] & termios.ECHO)
        os.close(self.leader)
        return code, self.screen.decode("utf-8", "replace")


def debug_requests(err):
    """(path, status, request ID) of each --debug line."""
    return re.findall(r"^GET (\S+) status (\d+) elapsed \S+ request (\S+)$", err, re.M)


def logged(request_id):
    with open(LOG, encoding="utf-8") as log:
        return [line.rstrip("\n") for line in log if line.rstrip("\n").endswith(" " + request_id)]


def catalogue_refused(env, message, account_check):
    for kind in ("sports", "bookmakers"):
        code, out, err = run("catalogue", kind, "--debug", "-o", "json", env=env)
        expect(code == 3, "catalogue %s gave exit code %d" % (kind, code), err)
        expect(out == "", "catalogue %s printed a result" % kind, out)
        requests = debug_requests(err)
        expect(not any(path == "/catalogue/v1" for path, _, _ in requests), "a catalogue request was sent", err)
        if account_check:
            expect(len(requests) == 1 and requests[0][:2] == ("/v1/account", "200"), "no workspace check", err)
            # The one request the program made is the one the sandbox served.
            lines = logged(requests[0][2])
            expect(len(lines) == 1 and lines[0].startswith("api GET /v1/account 200 "), "not in the log", lines)
        else:
            expect(requests == [], "a request was sent", err)
        expect(err.endswith(message), "catalogue %s: wrong message" % kind, err)


# Nobody signed in: refused before any request.
catalogue_refused(ENV, NOT_SIGNED_IN, account_check=False)
# An inactive workspace: only the check goes out.
catalogue_refused(dict(ENV, BREVANTA_API_KEY="bvk_test_inactive"),
                  "this workspace is not active. Sign in to an active workspace\n", account_check=True)

# From a pipe: refused before the prompt, one line on standard error.
code, out, err = run("auth", "login", input_text=KEY + "\n")
expect(code == 2, "login from a pipe gave exit code %d" % code, err)
expect(out == "" and err == "auth login needs an interactive terminal. Use BREVANTA_API_KEY for scripts\n",
       "login from a pipe printed more than its error", out, err)

# Typed into a terminal.
term = terminal("auth", "login", "-o", "table")
term.read_until(b"API key (hidden): ")
term.wait_for_hidden_input()
term.type(KEY + "\r")
code, screen = term.finish()
expect(code == 0, "login gave exit code %d" % code, screen)
expect(KEY not in screen, "the typed key was echoed", screen)
expect(re.search(r"Get your workspace key at https://127\.0\.0\.1:\d+/app/keys\r\nAPI key \(hidden\): \r\n", screen),
       "no prompt on the terminal", screen)
expect("Workspace key saved" in screen and "default" in screen, "no saved-key view", screen)
expect(term.echo_after, "echo was left off", screen)

# A wrong key typed into a terminal is refused without saving anything.
term = terminal("auth", "login", "--profile", "other")
term.read_until(b"API key (hidden): ")
term.wait_for_hidden_input()
term.type("bvk test\r")
code, screen = term.finish()
expect(code == 2 and "enter a valid API key" in screen, "a key with a space was accepted", screen)

code, out, err = run("auth", "status", "-o", "json")
expect(code == 0, "status gave exit code %d" % code, err)
identity = json.loads(out)["data"][0]
expect(identity["status"] == "active" and identity["id"], "status shows no active workspace", out)
code, out, err = run("auth", "status", "-o", "tsv")
expect(code == 0 and out.startswith("Field\tValue\nAccount\t"), "status as TSV", out, err)

code, out, err = run("catalogue", "bookmakers", "--debug", "-o", "tsv")
expect(code == 0, "catalogue after sign-in gave exit code %d" % code, err)
paths = [path for path, _, _ in debug_requests(err)]
expect(paths == ["/v1/account", "/catalogue/v1"], "catalogue requests", err)
expect(out.startswith("Bookmaker\tCatalogue ID\tRegion\n"), "catalogue bookmakers as TSV", out)

code, out, err = run("auth", "logout", "-o", "tsv")
expect(code == 0 and out == "Field\tValue\nProfile\tdefault\nStatus\tRemoved saved credentials\n", "first logout", out, err)
code, out, err = run("auth", "logout", "-o", "tsv")
expect(code == 0 and out == "Field\tValue\nProfile\tdefault\nStatus\tNo saved credentials\n", "second logout", out, err)
code, out, err = run("auth", "logout", "-o", "json")
expect(code == 0 and json.loads(out)["removed"] is False, "logout document", out, err)

code, out, err = run("auth", "status")
expect(code == 3 and err == NOT_SIGNED_IN, "status after logout", err)
catalogue_refused(ENV, NOT_SIGNED_IN, account_check=False)
print("ok")
