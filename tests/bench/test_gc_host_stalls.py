#!/usr/bin/env python3
"""The reading of bench/gc_host_stalls.py: the longest stretch of a frame in
which the processor running the collection had no event, and the time the
thread was switched out, from trace lines laid out as the kernel writes
them."""
import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("gc_host_stalls", os.path.join(HERE, "..", "..", "bench", "gc_host_stalls.py"))
stalls = importlib.util.module_from_spec(spec)
spec.loader.exec_module(stalls)


def line(comm, pid, cpu, t, kind, rest):
    return "%16s-%-7d [%03d] d.h1. %.6f: %s: %s" % (comm, pid, cpu, t, kind, rest)


def tick(comm, pid, cpu, t):
    return line(comm, pid, cpu, t, "local_timer_entry", "vector=236")


def switch(cpu, t, prev, prev_pid, nxt, next_pid):
    return line(prev, prev_pid, cpu, t, "sched_switch",
                "prev_comm=%s prev_pid=%d prev_prio=120 prev_state=S ==> next_comm=%s next_pid=%d next_prio=120"
                % (prev, prev_pid, nxt, next_pid))


def mark(pid, cpu, t, text):
    return line("bench_gc", pid, cpu, t, "tracing_mark_write", text)


class FramesTest(unittest.TestCase):
    def test_cases(self):
        B = 100  # the bench's thread
        cases = [
            ("ticks every 4 ms", [mark(B, 0, 1.000, "gc_frame 3 begin"), tick("bench_gc", B, 0, 1.004),
                                  tick("bench_gc", B, 0, 1.008), mark(B, 0, 1.010, "gc_frame 3 end 10.000")],
             (3, 10.0, 4.0, 0.0)),
            ("a stretch with no tick", [mark(B, 0, 1.000, "gc_frame 4 begin"), tick("bench_gc", B, 0, 1.002),
                                        tick("bench_gc", B, 0, 1.027), mark(B, 0, 1.028, "gc_frame 4 end 28.000")],
             (4, 28.0, 25.0, 0.0)),
            # Asleep is not stalled; the other processors' events do not end a stretch.
            ("asleep for 30 ms", [mark(B, 1, 2.000, "gc_frame 5 begin"), switch(1, 2.001, "bench_gc", B, "swapper/1", 0),
                                  tick("other", 7, 0, 2.010), switch(1, 2.031, "swapper/1", 0, "bench_gc", B),
                                  tick("bench_gc", B, 1, 2.033), mark(B, 1, 2.034, "gc_frame 5 end 34.000")],
             (5, 34.0, 2.0, 30.0)),
            ("woken on another processor", [mark(B, 0, 3.000, "gc_frame 6 begin"),
                                            switch(0, 3.001, "bench_gc", B, "swapper/0", 0),
                                            switch(1, 3.002, "swapper/1", 0, "bench_gc", B),
                                            tick("other", 7, 0, 3.003), tick("bench_gc", B, 1, 3.014),
                                            mark(B, 1, 3.015, "gc_frame 6 end 15.000")],
             (6, 15.0, 12.0, 1.0)),
        ]
        for name, lines, want in cases:
            with self.subTest(name):
                got = list(stalls.frames("\n".join(["# tracer: nop"] + lines)))
                self.assertEqual(len(got), 1)
                self.assertEqual(got[0][:2], want[:2])
                self.assertAlmostEqual(got[0][2], want[2], places=3)
                self.assertAlmostEqual(got[0][3], want[3], places=3)


if __name__ == "__main__":
    unittest.main()
