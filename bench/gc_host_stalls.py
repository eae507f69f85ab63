#!/usr/bin/env python3
"""Tells the collector's pauses apart from time the machine took away.

On a virtual machine the host can stop running a virtual processor for tens of
milliseconds; the guest does not see it and counts that time to whatever ran.
A processor that runs a thread takes a timer interrupt every tick (4 ms at
250 Hz), so a stretch of several ticks in which the processor running the
collection took none is time the host did not run it.

This runs bench_gc under the kernel's trace of timer interrupts and thread
switches (tracefs, so as root), with GC_BENCH_MARKS pointing at the trace
marker. For each frame it finds the longest stretch in which the processor
running the collection had no event at all. Frames with a stretch of at least
--stall-ms are counted as stalled by the host. Each run prints the bench's own
line, then "host_stalled_frames= longest_tickless_ms=" and the pause figures
over the other frames, "gc_pause_max_ms_other= gc_pause_p99_ms_other=", and
lists the frames of at least --show-ms with what the bench says of them.

Usage: gc_host_stalls.py [--bench PATH] [--runs N] [--cpus LIST] [--stall-ms MS]
"""
import argparse
import os
import re
import subprocess
import sys

TRACING = "/sys/kernel/tracing"
EVENTS = ["irq_vectors:local_timer_entry", "sched:sched_switch"]
LINE = re.compile(r"^\s*(.+)-(\d+)\s+\[(\d+)\]\s+\S+\s+([\d.]+):\s+(\S+):\s*(.*)$")


def put(name, text):
    with open(os.path.join(TRACING, name), "w") as f:
        f.write(text)


def get(name):
    with open(os.path.join(TRACING, name)) as f:
        return f.read()


def setup(buffer_kb):
    if not os.path.exists(os.path.join(TRACING, "trace_marker")):
        subprocess.run(["mount", "-t", "tracefs", "nodev", TRACING], check=True)
    put("tracing_on", "0")
    put("trace_clock", "mono")
    # The mask is written in groups of 32 processors, highest first.
    mask = "%x" % ((1 << os.cpu_count()) - 1)
    mask = mask.zfill((len(mask) + 7) // 8 * 8)
    put("tracing_cpumask", ",".join(mask[i:i + 8] for i in range(0, len(mask), 8)))
    put("buffer_size_kb", str(buffer_kb))
    put("set_event", "\n".join(EVENTS) + "\n")
    # Each processor's buffer is written through once before the runs: with
    # a fresh buffer, the host's stops came far more often.
    put("tracing_on", "1")
    allowed = os.sched_getaffinity(0)
    try:
        with open(os.path.join(TRACING, "trace_marker"), "w") as marker:
            for cpu in sorted(allowed):
                os.sched_setaffinity(0, {cpu})
                for _ in range(buffer_kb):
                    marker.write("w" * 1000 + "\n")
                    marker.flush()
    finally:
        os.sched_setaffinity(0, allowed)
    put("tracing_on", "0")


def frames(trace):
    """Yields (frame, pause_ms, longest_tickless_ms, switched_out_ms) from the
    trace's text: the longest stretch with no event on the processor running
    the bench's thread, and the time the thread was not running at all."""
    events = []
    for text in trace.splitlines():
        m = LINE.match(text)
        if m:
            events.append((float(m.group(4)), int(m.group(3)), int(m.group(2)), m.group(5), m.group(6)))
    thread = cpu = None
    last = longest = out = 0.0
    for t, on, pid, kind, rest in events:
        if kind == "tracing_mark_write" and rest.startswith("gc_frame"):
            words = rest.split()
            if words[2] == "begin":
                thread, cpu, last, longest, out = pid, on, t, 0.0, 0.0
                continue
            if thread == pid and words[2] == "end":
                if cpu == on:
                    longest = max(longest, t - last)
                yield int(words[1]), float(words[3]), longest * 1000, out * 1000
                thread = cpu = None
            continue
        if thread is None:
            continue
        if cpu is not None and on == cpu:
            longest = max(longest, t - last)
            last = t
            if kind == "sched_switch" and re.search(r"prev_pid=%d\b" % thread, rest):
                cpu = None
        elif kind == "sched_switch" and re.search(r"next_pid=%d\b" % thread, rest):
            out += t - last
            cpu, last = on, t


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bench", default=os.path.join(here, "..", "build-release", "bin", "bench_gc"))
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--cpus", default="", help="taskset's list, e.g. 0,1")
    parser.add_argument("--stall-ms", type=float, default=8.0)
    parser.add_argument("--show-ms", type=float, default=8.0, help="frames at least this long are listed")
    parser.add_argument("--buffer-kb", type=int, default=8192)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("gc_host_stalls.py: the kernel's trace needs root")
    command = (["taskset", "-c", args.cpus] if args.cpus else []) + [args.bench]
    env = dict(os.environ, GC_BENCH_MARKS=os.path.join(TRACING, "trace_marker"), GC_BENCH_TRACE="1")
    try:
        setup(args.buffer_kb)
        for run in range(args.runs):
            put("trace", "")
            put("tracing_on", "1")
            out = subprocess.run(command, env=env, capture_output=True, text=True)
            put("tracing_on", "0")
            if out.returncode != 0:
                sys.exit("bench_gc failed: " + out.stderr.strip())
            lines = out.stdout.splitlines()
            line = [l for l in lines if l.startswith("gc live=")][-1]
            # The bench's own line for each frame: "F g=G PAUSE ms marking=...".
            told = {int(l.split()[0]): l for l in lines if l[:1].isdigit()}
            seen = list(frames(get("trace")))
            stalled = [f for f in seen if f[2] >= args.stall_ms]
            other = sorted(f[1] for f in seen if f[2] < args.stall_ms)
            longest = max((f[2] for f in seen), default=0.0)
            print(line)
            print("frames_traced=%d host_stalled_frames=%d longest_tickless_ms=%.1f gc_pause_max_ms_other=%.3f "
                  "gc_pause_p99_ms_other=%.3f" % (len(seen), len(stalled), longest, other[-1] if other else 0.0,
                                                  other[len(other) * 99 // 100] if other else 0.0))
            for f, pause, tickless, out in seen:
                if pause >= args.show_ms or tickless >= args.stall_ms:
                    print("  frame %d: pause %.1f ms; at most %.1f ms of it with no timer interrupt, %.1f ms switched out"
                          " (%s)" % (f, pause, tickless, out, " ".join(told.get(f, "").split()[1:])))
            sys.stdout.flush()
    finally:
        for name, text in (("tracing_on", "0"), ("set_event", ""), ("trace", "")):
            try:
                put(name, text)
            except OSError:
                pass  # no trace was set up


if __name__ == "__main__":
    main()
