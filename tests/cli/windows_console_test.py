#!/usr/bin/env python3
"""zarvelo-cli.exe on a console: wine makes one of a pseudo-terminal, whose
keys reach the program as console input and Ctrl+C as the console's control
event. The key prompt shows its German question as characters, reads an
umlaut key without echoing it, and Ctrl+C at the prompt or during a run ends
the program with 130 and nothing left behind.

    windows_console_test.py EMULATOR... ZARVELO-CLI.EXE GOLDEN-DIR
"""

import os
import pty
import re
import select
import sys
import tempfile
import termios
import time
import unittest

EMULATOR = sys.argv[1:-2]
CLI = sys.argv[-2]
GOLDEN = sys.argv[-1]

# wine's console draws every character with escape sequences of its own and
# a space as "erase, one to the right": the text without them, spaces gone.
ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def shown(transcript):
    return ESCAPE.sub(b"", transcript).decode("utf-8", "replace")


class Console:
    def __init__(self, args, env=None):
        environment = {k: v for k, v in os.environ.items() if k != "ZARVELO_KEY"}
        environment.update(env or {})
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe(EMULATOR[0], EMULATOR + [CLI] + args, environment)
        self.transcript = b""

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # the program ended and the terminal with it
            return False
        self.transcript += data
        return bool(data)

    def wait_for(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while text not in shown(self.transcript).replace(" ", ""):
            self.read(0.2)
            if time.monotonic() > deadline:
                raise AssertionError(f"{text!r} did not appear: {shown(self.transcript)!r}")

    def wait_for_quiet_terminal(self, timeout=60):
        """Until wine's console reads the terminal itself, without its echo:
        keys typed before that go to the terminal's own line, which the
        console drops when it takes the terminal over."""
        deadline = time.monotonic() + timeout
        while termios.tcgetattr(self.fd)[3] & termios.ECHO:
            self.read(0.05)
            if time.monotonic() > deadline:
                raise AssertionError("the console never took the terminal over")

    def type(self, text):
        os.write(self.fd, text.encode())

    def exit_code(self, timeout=120):
        # Until the program ends: wine's services may hold the terminal open after it.
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                while self.read(0):
                    pass
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
            self.read(0.1)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        raise AssertionError(f"the program did not end: {shown(self.transcript)!r}")


def golden_umlaut_case():
    with open(os.path.join(GOLDEN, "manifest.tsv"), encoding="utf-8") as manifest:
        next(manifest)
        for line in manifest:
            case, algorithm, key, plain, cipher = line.split("\t")[:5]
            if key == "keys/K10.key" and algorithm != "rc4":
                return algorithm, key[:-4] + ".keytxt", plain, cipher
    raise AssertionError("no golden case with key K10")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class KeyPrompt(unittest.TestCase):
    def test_umlaut_key_typed_without_echo(self):
        algorithm, key_text, plain, cipher = golden_umlaut_case()
        key = read(os.path.join(GOLDEN, key_text)).decode("utf-8").rstrip("\r\n")
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "klar")
            console = Console(["decrypt", "-a", algorithm, os.path.join(GOLDEN, cipher), target])
            # Written as characters: a console shows UTF-8 bytes in its code page.
            console.wait_for("Schlüssel:")
            console.wait_for_quiet_terminal()
            console.type(key + "\r")
            self.assertEqual(console.exit_code(), 0, shown(console.transcript))
            self.assertNotIn(key.split()[0], shown(console.transcript))
            self.assertEqual(read(target), read(os.path.join(GOLDEN, plain)))

    def test_ctrl_c_at_the_prompt(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "quelle")
            with open(source, "wb") as f:
                f.write(b"klar")
            console = Console(["encrypt", "-a", "idea", source, os.path.join(folder, "ziel")])
            console.wait_for("Schlüssel:")
            console.wait_for_quiet_terminal()
            console.type("\x03")
            self.assertEqual(console.exit_code(), 130, shown(console.transcript))
            self.assertEqual(os.listdir(folder), ["quelle"])


class CtrlC(unittest.TestCase):
    def test_run_stops_and_leaves_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "quelle")
            # Sparse: long enough to be running when the bar appears, a second in.
            with open(source, "wb") as f:
                f.truncate(64 << 30)
            console = Console(["encrypt", "-a", "rc4", source, os.path.join(folder, "ziel")],
                              {"ZARVELO_KEY": "geheim"})
            console.wait_for("%")
            console.type("\x03")
            self.assertEqual(console.exit_code(), 130, shown(console.transcript))
            # The reason as characters too, on standard error.
            self.assertIn("Ausführungwurdeabgebrochen.", shown(console.transcript).replace(" ", ""))
            self.assertEqual(os.listdir(folder), ["quelle"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
