#!/usr/bin/env python3
"""An independent peer of the reliable UDP layer, written from the layer's
description alone, against a game run by the real runner.

Usage: reliable_udp_peer.py RUNNER GAME PORT [SCENARIO]

The game (reliable_udp_echo.game) binds a reliable UDP socket on PORT and
answers every text with "echo:" and the text. This peer, on PORT + 1, runs
one scenario (each ends by sending "quit" and checks that the game's script
got every text exactly once):
- basic (the default): sends texts reliably; one of them twice (a resend the
  game must drop), one not at first (lost: our own resend after three
  seconds brings it); drops the first copy of one echo and expects the game
  to send it again after three seconds; checks that every datagram of the
  game is numbered from one counter for reliable and acknowledgement
  datagrams alike, starting at 1, that the game's acknowledgements come
  about a second after the datagrams they answer, and that the game
  acknowledges our acknowledgements; then starts again on the same address
  with a fresh counter (a new run of the peer) and is still delivered.
- restart: a first run sends a text and ends as soon as the game's
  acknowledgement of it comes, acknowledging nothing; a new run on the same
  address sends its own number 1, with other contents: it is delivered and
  answered, and the echo the game sent the first run still comes (the game
  cannot tell the runs apart, and drops nothing it was asked to send).
- repeat-first: once everything of a first run (texts numbered 1 and 2) is
  settled, a new run sends its number 1 with the same contents as the
  first run's (a copy, as far as anyone can tell) and at once its number 2
  with other contents: both are acknowledged, and the second is delivered.
- late-run: a first run's numbers reach the game with a gap (1 and 3: its
  2 went elsewhere); a new run's first datagram to the game is its number
  2, which the first run never used here: it is answered, and the answer,
  lost once, comes again even after the new run's number 3 came with other
  contents than the first run's.
- forged: a datagram from our address with our number 1 and other contents
  (a forged source) comes while the game's echo to us waits to be sent
  again: the echo still comes, and our next datagram is acknowledged.
- reopen: "reopen" makes the game destroy its socket and make a new one on
  the same port in the same frame: the acknowledgement it owed comes at
  once (before the new socket's echo); we lose it, and our resend reaches
  the new socket, which knows it for a copy.
- late-copy: once everything of a text is settled, a copy of its datagram
  comes seven seconds later: the game drops it.
- outage-both: right after a text reached the game, nothing passes either
  way for 35 seconds; then our resend of it must not be delivered again.
- outage-one: for 20 seconds nothing of the game's reaches us while we send
  two texts a second; once the path is back, every datagram of ours is
  acknowledged within 15 seconds.
Waits for what the game must do are bounded by BOUND, five resend
intervals of the layer, whatever the load; every check counts datagrams.
Exits 0 when every check holds; prints what it saw.
"""

import os
import select
import socket
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debugger_client import Runner  # noqa: E402  (the runner as a child process)

ACK_INTERVAL = 1.0
RESEND_INTERVAL = 3.0
RING = 255
BOUND = 5 * RESEND_INTERVAL


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def crc(data):
    # The register starts at 0xFFFFFFFF and is not inverted at the end.
    return zlib.crc32(data) ^ 0xFFFFFFFF


def datagram(kind, seq, body):
    rest = struct.pack("<II", kind, seq) + body
    return struct.pack("<I", crc(rest)) + rest


class Rely:
    """One program's reliable layer: one counter, a ring per peer, a resend list."""

    def __init__(self, sock):
        self.sock = sock
        self.blocked_out = False  # an outage: nothing we send arrives
        self.counter = 1
        self.peers = {}  # address -> {"ring": [...], "acked": int, "write": int, "last": float}
        self.resend = []  # [seq, bytes, address, send time]
        self.delivered = []  # (address, payload)
        self.log = []  # (time, kind, seq, acks) of every valid datagram received
        self.resent = {}  # seq -> times of our resends

    def next_seq(self):
        n = self.counter
        self.counter += 1
        return n

    def send_reliable(self, to, body, really=True):
        seq = self.next_seq()
        d = datagram(1, seq, body)
        if really:
            self.send(d, to)
        self.resend.append([seq, d, to, time.time()])
        return seq

    def send(self, d, to):
        if not self.blocked_out:
            self.sock.sendto(d, to)

    def note(self, peer_address, seq):
        p = self.peers.get(peer_address)
        if p is not None and seq in p["ring"]:
            return False
        if p is None:
            p = {"ring": [0] * RING, "acked": 0, "write": 0, "last": time.time()}
            self.peers[peer_address] = p
        p["ring"][p["write"]] = seq
        p["write"] = (p["write"] + 1) % RING
        return True

    def receive(self, d, address):
        if len(d) < 8 or struct.unpack("<I", d[:4])[0] != crc(d[4:]):
            return
        kind = d[4]
        if kind == 0:
            self.delivered.append((address, d[8:]))
            return
        seq = struct.unpack("<I", d[8:12])[0]
        acks = list(struct.unpack("<%dI" % ((len(d) - 12) // 4), d[12:12 + (len(d) - 12) // 4 * 4])) if kind == 2 else []
        self.log.append((time.time(), kind, seq, acks))
        if not self.note(address, seq):
            return
        if kind == 1:
            self.delivered.append((address, d[12:]))
        elif kind == 2:
            for a in acks:
                for i, entry in enumerate(self.resend):
                    if entry[0] == a:
                        del self.resend[i]
                        break

    def update(self):
        now = time.time()
        for address, p in self.peers.items():
            waiting = (p["write"] - p["acked"]) % RING
            if now - p["last"] > ACK_INTERVAL and waiting:
                acks = [p["ring"][(p["acked"] + i) % RING] for i in range(waiting)]
                seq = self.next_seq()
                d = datagram(2, seq, struct.pack("<%dI" % len(acks), *acks))
                self.send(d, address)
                self.resend.append([seq, d, address, now])
                p["acked"] = p["write"]
                p["last"] = now
        now = time.time()
        while self.resend and now - self.resend[0][3] > RESEND_INTERVAL:
            entry = self.resend.pop(0)
            self.send(entry[1], entry[2])
            self.resent.setdefault(entry[0], []).append(now)
            entry[3] = now
            self.resend.append(entry)


def start_game(runner_path, game, port):
    return Runner(runner_path, game, dict(os.environ, RUDP_PORT=str(port)))


def game_got(runner):
    return [line[len("[rudp] got "):] for line in runner.lines if line.startswith("[rudp] got ")]


def pump(rely, seconds, until=None, drop=None):
    """Runs the layer; drop(d) may eat an arriving datagram (a loss)."""
    end = time.time() + seconds
    while time.time() < end:
        if select.select([rely.sock], [], [], 0.01)[0]:
            d, a = rely.sock.recvfrom(65536)
            if drop is None or not drop(d):
                rely.receive(d, a)
        rely.update()
        if until is not None and until():
            return True
    return until is None


def texts(rely):
    return [p.decode("latin-1").rstrip("\0") for _, p in rely.delivered]


def wait_ready(runner):
    deadline = time.time() + 60
    while not any(line.startswith("[rudp] ready") for line in runner.lines):
        if runner.proc.poll() is not None or time.time() > deadline:
            fail("the game did not start:\n" + "\n".join(runner.lines[-30:]))
        time.sleep(0.05)


def end_game(runner, game_address, expected):
    """Sends "quit" from another address; the game's script got every text once."""
    rely = bound(0)
    rely.send_reliable(game_address, b"quit\0")
    if not pump(rely, 30, until=lambda: runner.proc.poll() is not None):
        fail("the game did not end on quit")
    rely.sock.close()
    runner.wait(30)
    got = game_got(runner)
    if sorted(got) != sorted(expected + ["quit"]):
        fail("the game's script got %s, expected each of %s once" % (got, expected + ["quit"]))
    print("every text reached the game once", flush=True)


def bound(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    return Rely(sock)


def once(rely, text):
    n = texts(rely).count(text)
    if n != 1:
        fail("%s came %d times: %s" % (text, n, texts(rely)))


def answered_once(rely, text, message):
    """A few seconds more: the text's echo came once; the run ends."""
    pump(rely, 4)
    once(rely, "echo:" + text)
    print(message, flush=True)
    rely.sock.close()
    return [text]


def ours_acknowledged(rely):
    return not any(e[1][4] == 1 for e in rely.resend)


def acks_of(d):
    """The numbers an acknowledgement datagram carries (none for others)."""
    if len(d) < 12 or d[4] != 2 or struct.unpack("<I", d[:4])[0] != crc(d[4:]):
        return []
    return list(struct.unpack("<%dI" % ((len(d) - 12) // 4), d[12:12 + (len(d) - 12) // 4 * 4]))


def is_echo(d, text):
    return len(d) > 12 and d[4] == 1 and d[12:].startswith(("echo:" + text).encode())


def lose_first(text, lost):
    """A drop that eats the first copy of the game's echo of the text."""
    def drop(d):
        if is_echo(d, text) and "at" not in lost:
            lost["at"] = time.time()
            return True
        return False
    return drop


def settled_run(own_port, game_address, bodies):
    """A run that sends the texts, takes their echoes and acknowledges
    everything; it ends once the game has had our acknowledgements."""
    rely = bound(own_port)
    for body in bodies:
        if body is None:
            rely.next_seq()  # this number went to another host
        else:
            rely.send_reliable(game_address, body.encode() + b"\0")
    wanted = ["echo:" + b for b in bodies if b is not None]
    if not pump(rely, BOUND, until=lambda: all(w in texts(rely) for w in wanted) and ours_acknowledged(rely)):
        fail("the first run was not answered: %s" % texts(rely))
    # Our acknowledgements of the game's datagrams go out a second later.
    pump(rely, 2 * ACK_INTERVAL + 1)
    rely.sock.close()
    return [b for b in bodies if b is not None]


def scenario_restart(runner, game_address, own_port):
    # The first run: its text, then it ends when the game's acknowledgement
    # of it comes, having acknowledged nothing (the game's echo to it waits).
    first = bound(own_port)
    first.send_reliable(game_address, b"first-run\0")
    seen = []

    def watch(d):
        seen.append(d)
        return True  # a run that ends takes nothing in

    if not pump(first, BOUND, until=lambda: any(acks_of(d) for d in seen), drop=watch):
        fail("the game did not acknowledge the first run")
    first.sock.close()
    # The new run, at once: its number 1 again, with other contents.
    second = bound(own_port)
    if second.send_reliable(game_address, b"second-run\0") != 1:
        fail("a fresh counter starts at 1")
    wanted = ["echo:second-run", "echo:first-run"]
    if not pump(second, BOUND, until=lambda: all(w in texts(second) for w in wanted) and ours_acknowledged(second)):
        fail("the new run got %s, ours waiting %d\n%s" % (texts(second), len(second.resend), "\n".join(runner.lines[-20:])))
    pump(second, RESEND_INTERVAL + 1)
    for w in wanted:
        once(second, w)
    print("the new run was delivered and answered, and what the game sent the address before still came", flush=True)
    second.sock.close()
    return ["first-run", "second-run"]


def scenario_repeat_first(runner, game_address, own_port):
    sent = settled_run(own_port, game_address, ["HELLO", "first-two"])
    second = bound(own_port)
    second.send_reliable(game_address, b"HELLO\0")       # its 1: the first run's 1, byte for byte
    second.send_reliable(game_address, b"second-two\0")  # its 2, with other contents
    if not pump(second, BOUND, until=lambda: ours_acknowledged(second) and "echo:second-two" in texts(second)):
        fail("the new run's datagrams %s were never acknowledged (resent %s); it got %s"
             % ([e[0] for e in second.resend], second.resent, texts(second)))
    pump(second, RESEND_INTERVAL + 1)
    once(second, "echo:second-two")
    if "echo:HELLO" in texts(second):
        fail("the copy was delivered again")
    print("the new run's first datagram, the same as the first run's, was acknowledged as a copy; "
          "the next one was delivered", flush=True)
    second.sock.close()
    return sent + ["second-two"]


def scenario_late_run(runner, game_address, own_port):
    sent = settled_run(own_port, game_address, ["a-one", None, "a-three"])
    second = bound(own_port)
    second.next_seq()  # its 1 went to another host
    second.send_reliable(game_address, b"b-two\0")
    lost = {}
    drop = lose_first("b-two", lost)
    if not pump(second, BOUND, until=lambda: "at" in lost, drop=drop):
        fail("the game did not answer the new run")
    # Its number 3 again, with other contents than the first run's.
    if second.send_reliable(game_address, b"b-three\0") != 3:
        fail("the new run's next number is not 3")
    wanted = ["echo:b-two", "echo:b-three"]
    if not pump(second, BOUND, until=lambda: all(w in texts(second) for w in wanted) and ours_acknowledged(second),
                drop=drop):
        fail("the new run got %s" % texts(second))
    pump(second, RESEND_INTERVAL + 1, drop=drop)
    for w in wanted:
        once(second, w)
    print("the answer to a new run noticed late came again after it was lost", flush=True)
    second.sock.close()
    return sent + ["b-two", "b-three"]


def scenario_forged(runner, game_address, own_port):
    rely = bound(own_port)
    rely.send_reliable(game_address, b"live-one\0")
    lost = {}
    drop = lose_first("live-one", lost)
    if not pump(rely, BOUND, until=lambda: "at" in lost, drop=drop):
        fail("the game did not answer")
    # Our address, our number 1, other contents: a forged source.
    rely.sock.sendto(datagram(1, 1, b"forged\0"), game_address)
    rely.send_reliable(game_address, b"live-two\0")
    wanted = ["echo:live-one", "echo:live-two", "echo:forged"]
    if not pump(rely, BOUND, until=lambda: all(w in texts(rely) for w in wanted) and ours_acknowledged(rely),
                drop=drop):
        fail("after a forged datagram we got %s, ours waiting %s" % (texts(rely), [e[0] for e in rely.resend]))
    pump(rely, RESEND_INTERVAL + 1, drop=drop)
    for w in wanted:
        once(rely, w)
    print("a forged datagram took nothing from the live peer", flush=True)
    rely.sock.close()
    return ["live-one", "forged", "live-two"]


def scenario_reopen(runner, game_address, own_port):
    rely = bound(own_port)
    seq = rely.send_reliable(game_address, b"reopen\0")
    first_ack = {}

    def lose_first_ack(d):
        if seq in acks_of(d) and "echo first" not in first_ack:
            # The new socket answers once the old one is gone: an
            # acknowledgement before the answer is the old one's.
            first_ack["echo first"] = "echo:reopen" in texts(rely)
            return True
        return False

    if not pump(rely, BOUND, until=lambda: "echo:reopen" in texts(rely) and ours_acknowledged(rely)
                and seq in rely.resent, drop=lose_first_ack):
        fail("reopen: got %s, ours waiting %s, acknowledged first at %s, resent %s"
             % (texts(rely), [e[0] for e in rely.resend], first_ack, rely.resent))
    if first_ack["echo first"]:
        fail("the destroyed socket did not acknowledge what it had delivered")
    pump(rely, RESEND_INTERVAL + 1)
    once(rely, "echo:reopen")
    print("the destroyed socket acknowledged at once, and the new one on its port knew our resend for a copy",
          flush=True)
    rely.sock.close()
    return ["reopen"]


def scenario_late_copy(runner, game_address, own_port):
    rely = bound(own_port)
    rely.send_reliable(game_address, b"late\0")
    copy = rely.resend[-1][1]
    if not pump(rely, 10, until=lambda: "echo:late" in texts(rely) and ours_acknowledged(rely)):
        fail("no echo of late: %s" % texts(rely))
    # Our acknowledgements of the game's go after a second and settle its own.
    pump(rely, 3)
    pump(rely, 7)
    rely.sock.sendto(copy, game_address)
    return answered_once(rely, "late", "a copy seven seconds after the settlement was dropped")


def scenario_outage_both(runner, game_address, own_port):
    rely = bound(own_port)
    rely.send_reliable(game_address, b"before\0")
    rely.blocked_out = True
    pump(rely, 35, drop=lambda d: True)
    rely.blocked_out = False
    if not pump(rely, 15, until=lambda: "echo:before" in texts(rely) and ours_acknowledged(rely)):
        fail("after the outage: %s, our datagrams waiting %d" % (texts(rely), len(rely.resend)))
    return answered_once(rely, "before", "after a 35 s outage both ways the datagram was delivered once")


def scenario_outage_one(runner, game_address, own_port):
    rely = bound(own_port)
    sent = []
    end = time.time() + 20
    while time.time() < end:
        sent.append("one-way-%d" % len(sent))
        rely.send_reliable(game_address, sent[-1].encode() + b"\0")
        pump(rely, 0.5, drop=lambda d: True)
    start = time.time()
    if not pump(rely, 15, until=lambda: ours_acknowledged(rely)):
        fail("%d datagrams of ours unacknowledged 15 s after the path came back"
             % sum(1 for e in rely.resend if e[1][4] == 1))
    print("every datagram of ours was acknowledged %.1f s after a one-way outage of 20 s"
          % (time.time() - start), flush=True)
    if not pump(rely, 10, until=lambda: all(("echo:" + t) in texts(rely) for t in sent)):
        fail("echoes missing: %s" % texts(rely))
    for t in sent:
        once(rely, "echo:" + t)
    rely.sock.close()
    return sent


SCENARIOS = {
    "restart": scenario_restart,
    "repeat-first": scenario_repeat_first,
    "late-run": scenario_late_run,
    "forged": scenario_forged,
    "reopen": scenario_reopen,
    "late-copy": scenario_late_copy,
    "outage-both": scenario_outage_both,
    "outage-one": scenario_outage_one,
}


def main():
    runner_path, game, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    scenario = sys.argv[4] if len(sys.argv) > 4 else "basic"
    game_address = ("127.0.0.1", port)
    runner = start_game(runner_path, game, port)
    try:
        wait_ready(runner)
        if scenario != "basic":
            texts_sent = SCENARIOS[scenario](runner, game_address, port + 1)
            end_game(runner, game_address, texts_sent)
            print("done", flush=True)
            return
        first_run, second_run = {}, {}  # the game's numbers seen in each run of ours
        run(runner, game_address, port + 1, first_run, first=True)
        run(runner, game_address, port + 1, second_run, first=False)
        # One counter: the game's datagrams (echoes and acknowledgements alike)
        # numbered 1, 2, 3, ... without a gap or a repeat; the second run of
        # ours hears the counter go on (what went out between the runs is lost).
        numbers = sorted(first_run)
        if numbers != list(range(1, len(numbers) + 1)):
            fail("the game's numbers are not one counter from 1: %s" % numbers)
        if {k for k, _ in first_run.values()} != {1, 2}:
            fail("expected echoes and acknowledgements among the numbers: %s" % first_run)
        # (What the game sent the first run and sends again is no new number.)
        later = sorted(n for n in second_run if n not in first_run)
        if not later or later[0] <= numbers[-1] or later != list(range(later[0], later[0] + len(later))):
            fail("the game's numbers in the second run: %s after %d" % (later, numbers[-1]))
        print("the game numbered %d datagrams from one counter" % (len(numbers) + len(later)), flush=True)
        # Every text went to the game's script exactly once.
        runner.wait(30)
        got = game_got(runner)
        expected = ["hello", "two", "lost", "dropped-echo", "again", "second-run", "quit"]
        if sorted(got) != sorted(expected):
            fail("the game's script got %s, expected each of %s once" % (got, expected))
        print("every text reached the game once", flush=True)
    finally:
        runner.stop()
    print("done", flush=True)


def run(runner, game_address, own_port, game_seqs, first):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", own_port))
    rely = Rely(sock)  # a new program: its counter starts at 1 again

    def record(d):
        if len(d) >= 12 and struct.unpack("<I", d[:4])[0] == crc(d[4:]) and d[4] in (1, 2):
            game_seqs.setdefault(struct.unpack("<I", d[8:12])[0], (d[4], d[12:]))
        return False

    if first:
        t0 = time.time()
        s_hello = rely.send_reliable(game_address, b"hello\0")
        # The same datagram twice: the game must take it once.
        rely.send_reliable(game_address, b"two\0")
        sock.sendto(rely.resend[-1][1], game_address)
        # Lost on the way: only our resend brings it.
        rely.send_reliable(game_address, b"lost\0", really=False)
        if not pump(rely, BOUND, until=lambda: sorted(texts(rely)) == ["echo:hello", "echo:two"], drop=record):
            fail("no echoes of hello and two: %s" % texts(rely))
        # The game acknowledges about a second after it received, with its own number.
        if not pump(rely, BOUND, until=lambda: any(k == 2 for _, k, _, _ in rely.log), drop=record):
            fail("no acknowledgement from the game")
        t_ack, _, ack_seq, ack_list = next(e for e in rely.log if e[1] == 2)
        if ack_seq == 0 or s_hello not in ack_list:
            fail("acknowledgement %d carries %s" % (ack_seq, ack_list))
        if t_ack - t0 < 0.9:
            fail("the game acknowledged after %.2f s, not after the interval" % (t_ack - t0))
        print("the game acknowledged after %.1f s with number %d" % (t_ack - t0, ack_seq), flush=True)
        # Our resend of the lost one comes after three seconds.
        if not pump(rely, 10, until=lambda: "echo:lost" in texts(rely), drop=record):
            fail("the lost datagram never came through: %s" % texts(rely))
        # The first copy of an echo is lost: the game sends it again after three seconds.
        seen = {}

        def lose_first_echo(d):
            record(d)
            if d[4] == 1 and d[12:].startswith(b"echo:dropped-echo") and "first" not in seen:
                seen["first"] = time.time()
                return True
            if d[4] == 1 and d[12:].startswith(b"echo:dropped-echo") and "again" not in seen:
                seen["again"] = time.time()
            return False

        rely.send_reliable(game_address, b"dropped-echo\0")
        if not pump(rely, 10, until=lambda: "echo:dropped-echo" in texts(rely), drop=lose_first_echo):
            fail("the game did not send its echo again")
        delay = seen["again"] - seen["first"]
        if not 2.8 <= delay < 2 * RESEND_INTERVAL:
            fail("the game sent again after %.2f s" % delay)
        print("the game sent its unacknowledged echo again after %.1f s" % delay, flush=True)
        rely.send_reliable(game_address, b"again\0")
        if not pump(rely, 10, until=lambda: "echo:again" in texts(rely), drop=record):
            fail("no echo of again")
        # Our acknowledgements are acknowledged: some acknowledgement of the
        # game lists the number of one of ours, and everything settles.
        ours = set()
        original_update = rely.update

        def update_noting_ours():
            before = rely.counter
            original_update()
            ours.update(range(before, rely.counter))

        rely.update = update_noting_ours
        if not pump(rely, 10, until=lambda: any(set(a) & ours for _, k, _, a in rely.log if k == 2), drop=record):
            fail("the game never acknowledged our acknowledgements")
        print("the game acknowledged our acknowledgements", flush=True)
        if not pump(rely, 15, until=lambda: not any(e[1][4] == 1 for e in rely.resend), drop=record):
            fail("our datagrams were never all acknowledged")
        pump(rely, 3, drop=record)
    else:
        # A new run on the same address: its first number is 1 again.
        s = rely.send_reliable(game_address, b"second-run\0")
        if s != 1:
            fail("a fresh counter starts at 1")
        if not pump(rely, 12, until=lambda: "echo:second-run" in texts(rely), drop=record):
            fail("the new run of the peer was not answered: %s\n%s" % (texts(rely), "\n".join(runner.lines[-20:])))
        print("the new run of the peer was answered", flush=True)
        rely.send_reliable(game_address, b"quit\0")
        if not pump(rely, 30, until=lambda: runner.proc.poll() is not None, drop=record):
            fail("the game did not end on quit")
    counts = {}
    for t in texts(rely):
        counts[t] = counts.get(t, 0) + 1
    if any(n != 1 for n in counts.values()):
        fail("delivered more than once: %s" % counts)
    sock.close()


if __name__ == "__main__":
    main()
