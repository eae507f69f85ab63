#!/usr/bin/env python3
"""An independent peer of the reliable UDP layer, written from the layer's
description alone, against a game run by the real runner.

Usage: reliable_udp_peer.py RUNNER GAME PORT

The game (reliable_udp_echo.game) binds a reliable UDP socket on PORT and
answers every text with "echo:" and the text. This peer, on PORT + 1:
- sends texts reliably; one of them twice (a resend the game must drop), one
  not at first (lost: our own resend after three seconds brings it);
- drops the first copy of one echo and expects the game to send it again
  after three seconds;
- checks that every datagram of the game is numbered from one counter for
  reliable and acknowledgement datagrams alike, starting at 1, that the
  game's acknowledgements come about a second after the datagrams they
  answer, and that the game acknowledges our acknowledgements;
- then starts again on the same address with a fresh counter (a new run of
  the peer) and is still delivered.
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
        self.counter = 1
        self.peers = {}  # address -> {"ring": [...], "acked": int, "write": int, "last": float}
        self.resend = []  # [seq, bytes, address, send time]
        self.delivered = []  # (address, payload)
        self.log = []  # (time, kind, seq, acks) of every valid datagram received

    def next_seq(self):
        n = self.counter
        self.counter += 1
        return n

    def send_reliable(self, to, body, really=True):
        seq = self.next_seq()
        d = datagram(1, seq, body)
        if really:
            self.sock.sendto(d, to)
        self.resend.append([seq, d, to, time.time()])
        return seq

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
                self.sock.sendto(d, address)
                self.resend.append([seq, d, address, now])
                p["acked"] = p["write"]
                p["last"] = now
        now = time.time()
        while self.resend and now - self.resend[0][3] > RESEND_INTERVAL:
            entry = self.resend.pop(0)
            self.sock.sendto(entry[1], entry[2])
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


def main():
    runner_path, game, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    game_address = ("127.0.0.1", port)
    runner = start_game(runner_path, game, port)
    try:
        deadline = time.time() + 60
        while not any(line.startswith("[rudp] ready") for line in runner.lines):
            if runner.proc.poll() is not None or time.time() > deadline:
                fail("the game did not start:\n" + "\n".join(runner.lines[-30:]))
            time.sleep(0.05)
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
        later = sorted(second_run)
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
        if not pump(rely, 10, until=lambda: sorted(texts(rely)) == ["echo:hello", "echo:two"], drop=record):
            fail("no echoes of hello and two: %s" % texts(rely))
        # The game acknowledges about a second after it received, with its own number.
        if not pump(rely, 5, until=lambda: any(k == 2 for _, k, _, _ in rely.log), drop=record):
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
        if not 2.8 <= delay <= 5.0:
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
