#!/usr/bin/env python3
"""A debugger client of our own for the runner's debugger link.

Usage: debugger_client.py MODE RUNNER GAME PORT

Starts RUNNER on GAME (whose options.ini asks for the debugger server on
PORT, or on one of the four ports after it), then:

  steps    (the game started from a folder that does not hold it) attaches,
           reads the game data, sets a breakpoint at the start of script
           "work", steps over three lines reading local "i" at each stop,
           evaluates a watch on that local and one that returns a string of
           its own string table, sets global.bonus and global.stop, clears
           the breakpoint, resumes and reads what the game prints; the
           runner must not have refused options.ini.
  hostile  attaches and sends short packets, wrong markers, bad lengths,
           huge counts and addresses that name nothing (a freed array among
           them); the game must go on answering and end cleanly.
  absent   checks that no debugger server listens when the game is not
           started for debugging.
  busy     stops at the breakpoint, asks for a watch that runs longer than
           the interpreter's half-second poll and, before its answer, for a
           status and a call state: the three answers come in order, each
           under its own command; then resumes and reads what the game
           prints (the breakpoint's own instruction must still run).
  drop     asks for a long watch and hangs up at once; a new client then
           finds the game answering and ends it.
  dialog   asks for a watch that shows a message (the runner's own form),
           then has the runner quit, which closes the message: the watch's
           answer still comes and the game ends.
  quiet    a breakpoint in code that runs while errors are quiet, after
           that code recorded an error: with a false condition the game
           runs on, with a true one it stops there.
  reentry  watches and breakpoint conditions that destroy the instance
           they run on, and ones that call the debugger's own built-ins
           (console text, the call stack, surface notices); each row is
           answered and the game ends cleanly.
  exit-queue asks for the game data about 4 MB worth without reading the
           answers, ends the game and reads only once it has ended: every
           answer came, or the game named the bytes that did not.
  modal    (the game asks a modal question as it starts; no zenity on the
           path, so the runner's own form asks it) attaches, lets the game
           start and reads status replies while the question is up until
           one carries the notice "Show modal dialog", waits until the form
           is drawn and waits for events, then has the runner quit, which
           answers the question as cancelled.

Exits 0 when every check holds; prints what it saw.
"""

import os
import socket
import struct
import subprocess
import sys
import threading
import time

MARKER = 0xBE11DB60
HELLO = b"QV:Dodada-Connect\0"
CLIENT_ANSWER = struct.pack("<IIII", 0xCAFEBABE, 0xDEADB00B, 16, 0)
SERVER_ANSWER = struct.pack("<III", 0xDEAFBEAD, 0xF00DBEEF, 12)


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class Runner:
    def __init__(self, runner, game, env=None, cwd=None):
        self.proc = subprocess.Popen([runner, "-game", game], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     cwd=cwd or os.path.dirname(game), env=env)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.decode("utf-8", "replace").rstrip("\n"))

    def wait(self, seconds):
        try:
            code = self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            self.reader.join(5)
            fail("the game did not end; its output:\n" + "\n".join(self.lines[-40:]))
        self.reader.join(5)
        return code

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(5)
        # A sanitizer's report (the leak check's at the end included) goes on
        # to our standard error, where the test that started us finds it.
        for at, line in enumerate(self.lines):
            if "ERROR: AddressSanitizer" in line or "ERROR: LeakSanitizer" in line or ": runtime error: " in line:
                sys.stderr.write("\n".join(self.lines[at:]) + "\n")
                sys.stderr.flush()
                break


class Link:
    def __init__(self, port, runner, seconds=60, rcvbuf=None):
        deadline = time.time() + seconds
        while True:
            for p in range(port, port + 5):
                try:
                    self.sock = socket.socket()
                    if rcvbuf:
                        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
                    self.sock.settimeout(2)
                    self.sock.connect(("127.0.0.1", p))
                    self.port = p
                    self._login()
                    return
                except OSError:
                    self.sock.close()
            if runner.proc.poll() is not None:
                fail("the game ended before a debugger could attach:\n" + "\n".join(runner.lines[-40:]))
            if time.time() > deadline:
                fail("no debugger server on ports %d-%d" % (port, port + 4))
            time.sleep(0.2)

    def _login(self):
        self.sock.settimeout(30)
        if self.recv(len(HELLO)) != HELLO:
            raise OSError("no hello")
        self.sock.sendall(CLIENT_ANSWER)
        if self.recv(12) != SERVER_ANSWER:
            raise OSError("no server answer")

    def recv(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise OSError("connection closed")
            data += chunk
        return data

    def send(self, command, payload=b""):
        self.sock.sendall(struct.pack("<IIII", MARKER, 44, 16 + len(payload), command) + payload)

    def reply(self):
        marker, length = struct.unpack("<II", self.recv(8))
        if marker != MARKER or length < 8 or length > (1 << 28):
            fail("bad reply header %08x %d" % (marker, length))
        return self.recv(length - 8)

    def request(self, command, payload=b""):
        self.send(command, payload)
        return self.reply()

    def paused(self):
        r = self.request(1, struct.pack("<Ii", 1234, 0))
        command, paused, token = struct.unpack_from("<III", r)
        if command != 1 or token != 1234:
            fail("bad status reply")
        return paused == 1

    def wait_paused(self, seconds=60):
        deadline = time.time() + seconds
        while not self.paused():
            if time.time() > deadline:
                fail("the game did not stop")
            time.sleep(0.05)


class Reader:
    def __init__(self, data, at=0):
        self.data, self.at = data, at

    def take(self, fmt):
        v = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return v if len(v) > 1 else v[0]

    def text(self):
        n = self.take("I")
        t = self.data[self.at:self.at + n - 1].decode("utf-8", "replace")
        self.at += n
        return t

    def value(self):
        kind = self.take("I") & 0xFFFFFF
        if kind in (0, 13):
            return self.take("d")
        if kind == 1:
            return self.text()
        if kind in (2, 3, 10):
            return ("address", self.take("Q"))
        if kind == 6:
            return ("object", self.take("Q"), self.take("i"))
        if kind == 7:
            return self.take("i")
        return None


def text(s):
    b = s.encode() + b"\0"
    return struct.pack("<I", len(b)) + b


def game_data(link, extras=None):
    """The script entry addresses and the variable names of the game-data
    reply; `extras` (a dict) receives the platform word and the ids and
    names of the instances listed with a creation code."""
    r = Reader(link.request(2))
    if r.take("I") != 2:
        fail("bad game-data reply")
    tag, version, platform = r.take("III")
    if tag != 0x5645525F or version != 12:
        fail("bad VER_ section")
    if r.take("I") != 0x434F4445:
        fail("no CODE section")
    for _ in range(r.take("I")):
        r.take("I")
        r.text()
    if r.take("I") != 0x4F424A5F:
        fail("no OBJ_ section")
    for _ in range(r.take("I")):
        r.take("6I")
        r.text()
        for _ in range(15):
            for _ in range(r.take("I")):
                r.take("IIQ")
                r.text()
    if r.take("I") != 0x53435254:
        fail("no SCRT section")
    scripts = {}
    for _ in range(r.take("I")):
        index = r.take("i")
        entry = None
        if index >= 0:
            _, entry = r.take("QQ")
        scripts[r.text()] = entry
    if r.take("I") != 0x46554E43:
        fail("no FUNC section")
    for _ in range(r.take("I")):
        r.text()
    names = {}
    for _ in range(r.take("i")):
        vid = r.take("i")
        names[r.text()] = vid
    for _ in range(r.take("I")):
        r.text()
    if r.take("I") != 0x43434F44:
        fail("no CCOD section")
    creation = []
    for _ in range(r.take("I")):
        r.text()
        if r.take("I") != 0xFFFFFFFF:
            r.take("Q")
        for _ in range(r.take("I")):
            r.take("IQ")
            name = r.text()
            creation.append((r.take("I"), name))
    if extras is not None:
        extras["platform"] = platform
        extras["creation"] = creation
    return scripts, names


def locals_now(link, local_id):
    r = Reader(link.request(11, struct.pack("<i", 0x10)))
    command, paused = r.take("II")
    if command != 11 or paused != 1:
        fail("call state while not paused")
    r.take("I")  # memory
    r.take("Q")
    r.take("Q")  # code address
    r.take("I")  # pc
    r.take("II")  # self, other
    found = {}
    for _ in range(r.take("I")):
        vid = r.take("i")
        found[vid] = r.value()
    if local_id is not None:
        return found.get(local_id)
    values = [v for v in found.values() if v is not None]
    return values[0] if len(values) == 1 else None


def assign_globals(pairs):
    """A compiled expression storing integers into globals: push.i N; pop.v.i global.NAME."""
    code = b""
    fixups = b""
    for name, value in pairs:
        offset = len(code)
        code += struct.pack("<III", 0x84020000 | (value & 0xFFFF), 0x4525FFFB, 0xA0000000)
        fixups += text(name) + struct.pack("<III", 1, 0, offset + 4)
    return (text("watch") + struct.pack("<I", len(code)) + code + struct.pack("<I", len(pairs)) + fixups +
            struct.pack("<III", 0, 0, 0))


def set_globals(link, pairs):
    blob = assign_globals(pairs)
    link.request(10, struct.pack("<II", 1, 7) + blob)


def watch_own_string(link, words):
    """A watch returning a string of its own table: push.s 0 made push.ds by
    the expression's string fix-up, conv.s.v, ret.v."""
    code = struct.pack("<IIII", 0xC0060000, 0, 0x07560000, 0x9C050000)
    blob = (text("w") + struct.pack("<I", len(code)) + code + struct.pack("<II", 0, 0) +
            struct.pack("<I", 1) + text(words) + struct.pack("<II", 1, 4))
    r = Reader(link.request(10, struct.pack("<II", 1, 9) + blob))
    command, count, watch = r.take("III")
    if command != 10 or count != 1 or watch != 9:
        fail("bad watch reply")
    return r.value()


def breakpoints(link, items):
    """Items: (address, enabled) or (address, enabled, condition blob)."""
    payload = struct.pack("<I", len(items))
    for item in items:
        condition = item[2] if len(item) > 2 else b""
        payload += struct.pack("<QII", item[0], item[1], len(condition)) + condition
    link.send(9, payload)


def call_script(name):
    """A compiled expression that calls a script by name and returns its
    value: call.i NAME imm=0 (its operand fixed up by name), ret.v."""
    code = struct.pack("<III", 0xD9020000, 0, 0x9C050000)
    return (text("w") + struct.pack("<I", len(code)) + code + struct.pack("<I", 0) +
            struct.pack("<I", 1) + text(name) + struct.pack("<II", 1, 0) + struct.pack("<II", 0, 0))


def read_local(name):
    """A compiled expression that returns a local of the stopped code:
    push.v local.NAME (fixed up by name, kind 2), ret.v."""
    code = struct.pack("<III", 0xC005FFF9, 0xA0000000, 0x9C050000)
    return (text("w") + struct.pack("<I", len(code)) + code + struct.pack("<I", 1) + text(name) +
            struct.pack("<III", 1, 2, 0) + struct.pack("<III", 0, 0, 0))


def watch_reply(data, watch):
    r = Reader(data)
    command, count, got = r.take("III")
    if command != 10 or count != 1 or got != watch:
        fail("bad watch reply: command %d, count %d, watch %d" % (command, count, got))
    return r.value()


def watch(link, blob, watch_id=3):
    return watch_reply(link.request(10, struct.pack("<II", 1, watch_id) + blob), watch_id)


def listening_addresses(port):
    """Local addresses of sockets listening on the port, from /proc/net/tcp."""
    found = []
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            address, hexport = fields[1].split(":")
            if int(hexport, 16) == port and fields[3] == "0A":
                found.append(address)
    return found


def steps(runner, port):
    link = Link(port, runner)
    listen = listening_addresses(link.port)
    if listen != ["0100007F"]:
        fail("the server listens on %s, not 127.0.0.1 only" % listen)
    extras = {}
    scripts, names = game_data(link, extras)
    print("platform %d; instances with creation code %s" % (extras["platform"], [i for i, _ in extras["creation"]]),
          flush=True)
    print("creation code names %s" % ", ".join("%d %s" % c for c in extras["creation"]), flush=True)
    entry = scripts.get("work")
    if not entry:
        fail("no script work in the game data: %s" % scripts)
    local_id = names.get("i")
    breakpoints(link, [(entry, 1)])
    link.wait_paused()
    seen = [locals_now(link, local_id)]
    for _ in range(3):
        link.send(6, struct.pack("<I", 1))
        link.wait_paused()
        seen.append(locals_now(link, local_id))
    print("locals at the stops: %s" % seen, flush=True)
    print("the local watch gave %r" % (watch(link, read_local("i")),), flush=True)
    print("the watch gave %r" % (watch_own_string(link, "a string of the watch's own"),), flush=True)
    set_globals(link, [("bonus", 100), ("stop", 1)])
    breakpoints(link, [(entry, 0)])
    link.send(4)
    code = runner.wait(120)
    if code != 0:
        fail("the game ended with %d:\n%s" % (code, "\n".join(runner.lines[-40:])))
    if "122" in runner.lines:
        print("game printed 122", flush=True)
    else:
        fail("the game printed:\n" + "\n".join(runner.lines[-40:]))
    # Started from another folder: options.ini beside the game (it asked for
    # the debugger) is read without a refusal.
    refused = [line for line in runner.lines if "not allowing file operation" in line]
    if refused:
        fail("options.ini was refused: %s" % refused)
    print("options.ini read without a refusal", flush=True)


def alive(port, runner):
    """A fresh link that answers a status request."""
    link = Link(port, runner)
    link.paused()
    return link


def hostile(runner, port):
    link = Link(port, runner)
    scripts, _ = game_data(link)
    entry = scripts.get("work")
    breakpoints(link, [])
    # An array the game drops at once: its address names nothing soon.
    time.sleep(0.5)
    r = Reader(link.request(11, struct.pack("<i", 0x08)))
    r.take("II")
    arrays = []
    for _ in range(r.take("I")):
        r.take("i")
        v = r.value()
        if isinstance(v, tuple) and v[0] == "address":
            arrays.append(v[1])
    if not arrays:
        fail("no array among the globals")
    time.sleep(1.0)
    bogus = [0, 8, 0x4141414141414141, 0xFFFFFFFFFFFFFFF0, arrays[0], arrays[0] + 8, entry + 2, entry + 8]

    # Requests whose counts, indices, lengths and addresses name nothing.
    many = 0xFFFFFFFF
    link.request(7, struct.pack("<I", many))
    link.request(7, struct.pack("<III", 3, 999999, 0))
    link.request(8, struct.pack("<I", len(bogus)) + b"".join(struct.pack("<Q", a) for a in bogus))
    link.request(8, struct.pack("<I", many) + struct.pack("<Q", bogus[2]))
    link.request(12, struct.pack("<I", len(bogus)) + b"".join(struct.pack("<Qi", a, 0) for a in bogus))
    link.request(13, struct.pack("<I", 6) + b"".join(struct.pack("<III", k, 0x7FFFFFFF, 0x7FFFFFFF)
                                                      for k in range(6)))
    link.request(13, struct.pack("<I", 2) + struct.pack("<IiI", 0, -5, 0) + struct.pack("<III", 99, 0, 0))
    link.request(16, struct.pack("<i", 3) + struct.pack("<iI", -1, 0) + struct.pack("<iI", 0, many) +
                 struct.pack("<iI", 0x7FFFFFFF, 0))
    link.request(17, struct.pack("<IIIII", 0, 5, 5, 5, 1) + struct.pack("<I", many))
    link.request(17, struct.pack("<III", 5, 0, 0))
    link.request(18, struct.pack("<i", 2) + struct.pack("<II", 12345, 0) + struct.pack("<II", 0, 1))
    link.request(19, struct.pack("<I", many) + struct.pack("<i", 1))
    link.request(19, struct.pack("<I", 3) + struct.pack("<iIi", 1, 5, 0) + struct.pack("<i", 19) +
                 struct.pack("<i", 2))
    link.request(10, struct.pack("<II", 1, 1) + struct.pack("<I", many))
    link.request(10, struct.pack("<II", 1, 1) + text("w") + struct.pack("<I", 8) +
                 struct.pack("<II", 0x84020001, 0x9E050000) + struct.pack("<I", 1) + text("x") +
                 struct.pack("<III", 1, 0, 0x7FFFFFF0) + struct.pack("<III", 0, 0, 0))
    link.request(11, struct.pack("<i", -1))
    payload = struct.pack("<I", len(bogus)) + b"".join(struct.pack("<QII", a, 1, 0) for a in bogus)
    link.send(9, payload)
    link.send(9, struct.pack("<IQII", 1, entry, 1, many))
    link.send(6, struct.pack("<I", 99))
    link.send(4)
    link.send(999)
    link.send(0)
    link.send(14)  # restart the game: it goes on
    link.send(4)
    link.paused()

    # Bytes that are no debugger request at all.
    link.sock.sendall(struct.pack("<I", MARKER))  # a marker and nothing more
    link.sock.sendall(os.urandom(3))
    link.sock.sendall(b"\x00" * 16 + struct.pack("<IIII", 0x12345678, 44, 16, 1))
    link.sock.close()

    for header in (struct.pack("<III", MARKER, 44, 4), struct.pack("<III", MARKER, 44, 0x7FFFFFFF),
                   struct.pack("<I", MARKER) + struct.pack("<I", 44)):
        link = alive(port, runner)
        link.sock.sendall(header)
        link.sock.close()

    # A second client while one is connected is refused.
    link = alive(port, runner)
    other = socket.create_connection(("127.0.0.1", link.port), timeout=10)
    try:
        answer = other.recv(64)
    except OSError:
        answer = b""
    other.close()
    if answer.startswith(HELLO):
        fail("a second debugger was let in")

    link.paused()
    set_globals(link, [("stop", 1)])
    link.send(4)
    code = runner.wait(120)
    if code != 0:
        fail("the game ended with %d:\n%s" % (code, "\n".join(runner.lines[-60:])))
    print("game ended cleanly", flush=True)


def status_messages(link):
    """The notices of a status reply (a game of the newer runtime)."""
    r = Reader(link.request(1, struct.pack("<Ii", 77, 0)))
    command, _, token = r.take("III")
    if command != 1 or token != 77:
        fail("bad status reply")
    samples = r.take("I")
    if samples:
        r.take("%df" % samples)
    r.take("i")
    r.take("I")
    r.take("Q")
    notices = []
    for _ in range(r.take("H")):
        category = r.take("H")
        notices.append((category, r.text()))
    return notices


def waits_between_looks(pid):
    """Whether the process's main thread is in the pause that the runner's
    own form takes between two looks at its events: the form is up and has
    been drawn (it draws before its first pause), so a quit is seen at its
    next look."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return "nanosleep" in f.read()
    except OSError:
        return False


def modal(runner, port):
    link = Link(port, runner)
    breakpoints(link, [])
    deadline = time.time() + 120
    while (1, "Show modal dialog") not in status_messages(link):
        if time.time() > deadline or runner.proc.poll() is not None:
            fail("no notice of the modal dialog:\n" + "\n".join(runner.lines[-40:]))
        time.sleep(0.05)
    # The notice comes before the form is made and first drawn, which on a
    # loaded machine takes long enough for the quit's grace period to run
    # out: the quit is sent once the form waits for events.
    while not waits_between_looks(runner.proc.pid):
        if time.time() > deadline or runner.proc.poll() is not None:
            fail("the form never waited for events:\n" + "\n".join(runner.lines[-40:]))
        time.sleep(0.01)
    # The question is still up, and the link still answers.
    for _ in range(5):
        status_messages(link)
        time.sleep(0.05)
    if any(line.startswith("answer") for line in runner.lines):
        fail("the question was answered by itself:\n" + "\n".join(runner.lines[-40:]))
    print("the debugger saw the modal dialog and was answered while it was up", flush=True)
    runner.proc.terminate()
    runner.wait(60)
    answers = [line for line in runner.lines if line.startswith("answer")]
    if not answers:
        fail("no answer after the quit:\n" + "\n".join(runner.lines[-40:]))
    print("\n".join(answers), flush=True)


def finish(runner, link, scripts_entry=None):
    """Ends the game through its stop flag and checks that it printed 122."""
    set_globals(link, [("bonus", 100), ("stop", 1)])
    if scripts_entry:
        breakpoints(link, [(scripts_entry, 0)])
    link.send(4)
    code = runner.wait(120)
    if code != 0:
        fail("the game ended with %d:\n%s" % (code, "\n".join(runner.lines[-40:])))
    if "122" not in runner.lines:
        fail("the game printed:\n" + "\n".join(runner.lines[-40:]))
    print("game printed 122", flush=True)


def busy(runner, port):
    link = Link(port, runner)
    scripts, _ = game_data(link)
    entry = scripts["work"]
    breakpoints(link, [(entry, 1)])
    link.wait_paused()
    link.send(10, struct.pack("<II", 1, 5) + call_script("spin"))
    link.send(1, struct.pack("<Ii", 55, 0))
    link.send(11, struct.pack("<i", 0))
    answers = [link.reply() for _ in range(3)]
    commands = [struct.unpack_from("<I", a)[0] for a in answers]
    print("answers under commands %s" % commands, flush=True)
    print("the long watch gave %r" % (watch_reply(answers[0], 5),), flush=True)
    finish(runner, link, entry)


def drop(runner, port):
    link = Link(port, runner)
    breakpoints(link, [])
    link.send(10, struct.pack("<II", 1, 5) + call_script("spin"))
    link.sock.close()
    time.sleep(1.5)
    link = alive(port, runner)
    finish(runner, link)


def dialog(runner, port):
    link = Link(port, runner)
    breakpoints(link, [])
    link.send(10, struct.pack("<II", 1, 6) + call_script("ask"))
    # The watch runs once the game says so; the quit comes while its
    # message is up (or about to be).
    deadline = time.time() + 60
    while "a watch asks" not in runner.lines:
        if runner.proc.poll() is not None or time.time() > deadline:
            fail("the watch did not run:\n" + "\n".join(runner.lines[-40:]))
        time.sleep(0.05)
    runner.proc.terminate()
    try:
        answer = watch_reply(link.reply(), 6)
    except OSError as e:
        runner.wait(60)
        fail("no answer to the watch (%s):\n%s" % (e, "\n".join(runner.lines[-40:])))
    print("the watch that showed a message gave %r" % (answer,), flush=True)
    runner.wait(60)  # a quit by signal: the exit status is the signal's
    print("the game ended after the message", flush=True)


def passes_or_pause(runner, link, said, passes=3):
    """Waits until a breakpoint's condition has said `said` `passes` times
    more (the game went on past the breakpoint each time: "running") or the
    game stands paused ("paused")."""
    start = runner.lines.count(said)
    deadline = time.time() + 120  # only against a hang: the count decides
    while True:
        if runner.lines.count(said) >= start + passes:
            return "running"
        if link.paused():
            return "paused"
        if runner.proc.poll() is not None or time.time() > deadline:
            fail("%r was not said %d times:\n%s" % (said, passes, "\n".join(runner.lines[-40:])))
        time.sleep(0.05)


def reentry(runner, port):
    link = Link(port, runner)
    scripts, _ = game_data(link)
    rows = []
    # A condition that calls the code it stands in: no stop inside its own run.
    breakpoints(link, [(scripts["marker_tick"], 1, call_script("tick_again"))])
    rows.append(("condition calls the code it stands in", passes_or_pause(runner, link, "the marker's condition checked")))
    breakpoints(link, [(scripts["marker_tick"], 0)])
    # A condition that destroys the instance it stops on (the marker, in its step).
    breakpoints(link, [(scripts["marker_tick"], 1, call_script("vanish"))])
    link.wait_paused()
    rows.append(("condition destroys its instance", "stopped"))
    rows.append(("watch calls the debugger's built-ins", watch(link, call_script("chatter"))))
    breakpoints(link, [(scripts["marker_tick"], 0)])
    link.send(4)
    # A condition that calls the debugger's built-ins (the driver, in work).
    breakpoints(link, [(scripts["work"], 1, call_script("chatter"))])
    link.wait_paused()
    rows.append(("condition calls the debugger's built-ins", "stopped"))
    rows.append(("watch destroys its instance", watch(link, call_script("vanish"))))
    breakpoints(link, [(scripts["work"], 0)])
    link.send(4)
    time.sleep(0.5)
    link.paused()
    # The driver is gone: the game is ended by a watch.
    rows.append(("watch ends the game", watch(link, call_script("finish"))))
    code = runner.wait(60)
    for name, value in rows:
        print("row %s: %r" % (name, value), flush=True)
    if code != 0:
        fail("the game ended with %d:\n%s" % (code, "\n".join(runner.lines[-40:])))
    if runner.lines.count("a watch speaks") < 2:
        fail("the built-ins' text is missing:\n" + "\n".join(runner.lines[-40:]))
    print("game ended cleanly", flush=True)


def quiet(runner, port):
    link = Link(port, runner)
    scripts, _ = game_data(link)
    rows = []
    breakpoints(link, [(scripts["quiet_mark"], 1, call_script("zero"))])
    state = passes_or_pause(runner, link, "a false condition checked")
    rows.append(("false condition after a quiet error", state))
    breakpoints(link, [(scripts["quiet_mark"], 0)])
    if state == "paused":
        link.send(4)
    breakpoints(link, [(scripts["quiet_mark"], 1, call_script("one"))])
    link.wait_paused()
    rows.append(("true condition after a quiet error", "stopped"))
    breakpoints(link, [(scripts["quiet_mark"], 0)])
    link.send(4)
    time.sleep(0.5)
    link.paused()
    rows.append(("watch ends the game", watch(link, call_script("finish"))))
    code = runner.wait(60)
    for name, value in rows:
        print("row %s: %r" % (name, value), flush=True)
    if code != 0:
        fail("the game ended with %d:\n%s" % (code, "\n".join(runner.lines[-40:])))
    print("game ended cleanly", flush=True)


def exit_queue(runner, port):
    """Asks for the game data over and over without reading the answers,
    then ends the game; reads only once the game has ended: every answer
    came, or the game named the bytes that did not."""
    link = Link(port, runner, rcvbuf=4096)
    breakpoints(link, [])
    one = len(link.request(2)) + 8
    count = (4 << 20) // one
    for _ in range(count):
        link.send(2)
    link.send(10, struct.pack("<II", 1, 7) + assign_globals([("bonus", 100), ("stop", 1)]))
    link.send(4)
    code = runner.wait(120)
    if code != 0:
        fail("the game ended with %d:\n%s" % (code, "\n".join(runner.lines[-40:])))
    link.sock.settimeout(30)
    data = bytearray()
    try:
        while True:
            d = link.sock.recv(1 << 20)
            if not d:
                break
            data += d
    except OSError:
        pass
    answers, at = 0, 0
    while len(data) - at >= 8:
        marker, length = struct.unpack_from("<II", data, at)
        if marker != MARKER or length < 8:
            fail("a broken answer at byte %d" % at)
        if len(data) - at < length:
            break
        answers += struct.unpack_from("<I", data, at + 8)[0] == 2
        at += length
    named = 0
    for line in runner.lines:
        if "bytes were not delivered to 127.0.0.1: the game ended" in line:
            named += int(line.split(": ", 1)[1].split(" ")[0])
    print("%d of %d answers came, %d bytes were named" % (answers, count, named), flush=True)
    if answers < count and len(data) + named < count * one:
        fail("%d bytes came and %d were named of %d" % (len(data), named, count * one))
    print("every answer came or was named", flush=True)


def absent(runner, port):
    deadline = time.time() + 8
    while time.time() < deadline:
        for p in range(port, port + 5):
            if listening_addresses(p):
                fail("a debugger server listens on %d" % p)
        if runner.proc.poll() is not None:
            fail("the game ended:\n" + "\n".join(runner.lines[-40:]))
        time.sleep(0.25)
    print("no server", flush=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    mode, runner_path, game, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    env = None
    if mode in ("modal", "dialog"):
        env = dict(os.environ, PATH="/nonexistent")  # no zenity: the runner's own form
    # "steps" starts the game from a folder that does not hold it.
    cwd = None
    if mode == "steps":
        cwd = os.path.join(os.path.dirname(game), "elsewhere")
        os.makedirs(cwd, exist_ok=True)
    runner = Runner(runner_path, game, env, cwd)
    try:
        {"steps": steps, "hostile": hostile, "absent": absent, "modal": modal, "busy": busy, "drop": drop,
         "dialog": dialog, "reentry": reentry, "quiet": quiet, "exit-queue": exit_queue}[mode](runner, port)
    finally:
        runner.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
