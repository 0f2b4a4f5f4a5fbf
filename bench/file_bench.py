#!/usr/bin/env python3
"""Whole-file runs in /dev/shm, timed from the outside:

- zarvelo-cli encrypt/decrypt against `openssl enc` on the same 256 MiB file
  (bf-cbc, des-cbc, rc4), and against our own in-memory encryption speed
  (cipher_bench, run here so that both come from the same run);
- the parallel decryption of a 1 GiB file against the one-thread one (core's
  run with TransformOptions::threads 1 and 0, through file_transform) and
  against a plain `cp` of the file;
- the peak resident size of zarvelo-cli for 16 MiB, 1 GiB and 4 GiB sources;
- many files in one call (`-t DIR`) against a shell loop of single calls,
  for 1,000 files of 1 MiB and 10 of 100 MiB, and `identify` over the 1,000;
- the browser page's module in node (zarvelo-node.js, built by scripts/web)
  against the native scalar build on one thread (ZARVELO_CPU=portable), on
  the same 256 MiB file.

Runs of the rows that are compared are interleaved, and each figure is the
median of the repetitions, because the machine may be shared. Every target is
removed before a run, so that each writer starts on an empty file.

    bench/file_bench.py [--build build/bench] [--web build/web] [--repetitions 3] [--quick]
                        [--part files|parallel|memory|batch|web]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
GiB = 1 << 30

# Our algorithm name, openssl's cipher (None: openssl has none), the
# cipher_bench row of the in-memory encryption, openssl's key length.
ALGORITHMS = [
    ("blowfish", "bf-cbc", "CBC_encrypt/Blowfish/ours", 16),
    ("des", "des-cbc", "CBC_encrypt/DES/ours", 8),
    ("rc4", "rc4", "stream/RC4/ours", 16),
    ("gost", None, "CBC_encrypt/GOST/ours", 0),
    ("idea", None, "CBC_encrypt/IDEA/ours", 0),
    ("loki91", None, "CBC_encrypt/Loki91/ours", 0),
]
BLOCK_CIPHERS = ["blowfish", "des", "gost", "idea", "loki91"]
KEY_TEXT = "bench key 7f3a91"
IV_HEX = "5e17a24cf9038d66"


def run(cmd):
    """Runs cmd to its end; returns its seconds and its standard error."""
    start = time.perf_counter()
    done = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    err = done.stderr.decode(errors="replace")
    if done.returncode != 0:
        sys.exit(f"file_bench: {' '.join(cmd)} failed ({done.returncode}): {err.strip()}")
    return seconds, err


def peak_kib(cmd):
    """The peak resident size of cmd in KiB. Measured by /usr/bin/time: a
    child's ru_maxrss starts from the peak of the process that forked it, which
    for this script would hide the figure."""
    _, err = run(["/usr/bin/time", "-f", "%M", *cmd])
    return int(err.strip().splitlines()[-1])


def same_content(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            p, q = x.read(MiB), y.read(MiB)
            if p != q:
                return False
            if not p:
                return True


def remove(path):
    if path and path != os.devnull and os.path.exists(path):
        os.remove(path)


def timed(rows, repetitions):
    """rows: {name: (cmd, target)}, or {name: function returning seconds}.
    Runs them interleaved; returns {name: median seconds}."""
    times = {name: [] for name in rows}
    for _ in range(repetitions):
        for name, row in rows.items():
            if callable(row):
                times[name].append(row())
                continue
            cmd, target = row
            remove(target)
            seconds, _ = run(cmd)
            times[name].append(seconds)
            remove(target)
    return {name: statistics.median(t) for name, t in times.items()}


def write_random(path, size):
    with open(path, "wb") as f:
        for _ in range(size // (16 * MiB)):
            f.write(os.urandom(16 * MiB))


def write_random_small(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))


def identify_seconds(cli, key_file, files):
    """identify's seconds; random files are not recognised, which is exit 12."""
    start = time.perf_counter()
    done = subprocess.run([cli, "identify", "--key-file", key_file, *files], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode not in (0, 12):
        sys.exit(f"file_bench: identify failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return time.perf_counter() - start


def write_sparse(path, size):
    # A hole reads as zeros and takes no memory in tmpfs.
    with open(path, "wb") as f:
        f.truncate(size)


def mbps(size, seconds):
    return size / seconds / 1e6


def fmt(x, width=8, digits=1):
    return f"{x:{width}.{digits}f}" if x is not None else f"{'-':>{width}}"


def verdict(value, target):
    return "yes" if value >= target else "NO"


class Bench:
    def __init__(self, args):
        self.args = args
        self.cli = os.path.join(args.build, "cli", "zarvelo-cli")
        self.transform = os.path.join(args.build, "bench", "file_transform")
        self.cipher_bench = os.path.join(args.build, "bench", "cipher_bench")
        for tool in (self.cli, self.transform, self.cipher_bench):
            if not os.access(tool, os.X_OK):
                sys.exit(f"file_bench: {tool} is missing; build the bench preset first")
        for tool, package in (("openssl", "openssl"), ("/usr/bin/time", "time")):
            if not shutil.which(tool):
                sys.exit(f"file_bench: {tool} is missing (Debian package {package})")
        self.dir = tempfile.mkdtemp(prefix="zarvelo-bench-", dir="/dev/shm")
        self.key_file = os.path.join(self.dir, "key")
        with open(self.key_file, "w") as f:
            f.write(KEY_TEXT + "\n")
        self.met = 0
        self.judged = 0

    def path(self, name):
        return os.path.join(self.dir, name)

    def judge(self, ok):
        if ok != "-":
            self.judged += 1
            self.met += ok == "yes"
        return ok

    def ours(self, direction, algorithm, source, target):
        return [self.cli, direction, "-a", algorithm, "--key-file", self.key_file, "--no-progress", source, target]

    def core(self, direction, algorithm, threads, source, target):
        return [self.transform, direction, algorithm, str(threads), KEY_TEXT, source, target]

    @staticmethod
    def openssl(direction, cipher, key_length, source, target):
        key = "".join(f"{(0x3a + 17 * i) & 0xFF:02x}" for i in range(key_length))
        cmd = ["openssl", "enc", direction, "-" + cipher, "-provider", "legacy", "-provider", "default", "-K", key]
        if cipher != "rc4":
            cmd += ["-iv", IV_HEX, "-nopad"]
        return cmd + ["-in", source, "-out", target]

    def in_memory(self, row, size):
        """The seconds our one-thread in-memory transform (a cipher_bench row)
        takes for size bytes."""
        out = self.path("cipher_bench.json")
        run([self.cipher_bench, f"--benchmark_filter=^{row}/real_time$", "--benchmark_min_time=0.5",
             "--benchmark_out_format=json", f"--benchmark_out={out}"])
        with open(out) as f:
            rate = json.load(f)["benchmarks"][0]["bytes_per_second"]
        os.remove(out)
        return size / rate

    def whole_files(self):
        size = 64 * MiB if self.args.quick else 256 * MiB
        source = self.path("plain")
        write_random(source, size)
        print(f"\nWhole files: {size // MiB} MiB in /dev/shm, MB/s (10^6 bytes per second) of the median of "
              f"{self.args.repetitions} runs.\n")
        print(f"{'algorithm':<9} {'cli enc':>8} {'openssl':>8} {'ratio':>6} {'target':>6} {'met':<4}"
              f" {'in-mem':>8} {'file/mem':>8} {'target':>6} {'met':<4} {'cli dec':>8} {'openssl':>8} {'ratio':>6}")
        for algorithm, cipher, row, key_length in ALGORITHMS:
            ours_enc, peer_enc = self.path(f"{algorithm}.z"), self.path(f"{algorithm}.o")
            rows = {"ours": (self.ours("encrypt", algorithm, source, ours_enc), ours_enc),
                    "memory": lambda row=row: self.in_memory(row, size)}
            if cipher:
                rows["openssl"] = (self.openssl("-e", cipher, key_length, source, peer_enc), peer_enc)
            enc = timed(rows, self.args.repetitions)
            # The decryptions read what each side wrote.
            run(rows["ours"][0])
            if cipher:
                run(rows["openssl"][0])
            back_ours, back_peer = self.path(f"{algorithm}.zd"), self.path(f"{algorithm}.od")
            rows = {"ours": (self.ours("decrypt", algorithm, ours_enc, back_ours), back_ours)}
            if cipher:
                rows["openssl"] = (self.openssl("-d", cipher, key_length, peer_enc, back_peer), back_peer)
            # One decryption kept for the comparison with the source.
            dec = timed(rows, self.args.repetitions)
            run(rows["ours"][0])
            if not same_content(source, back_ours):
                sys.exit(f"file_bench: {algorithm} did not decrypt to the source")
            for p in (ours_enc, peer_enc, back_ours, back_peer):
                remove(p)

            ours = mbps(size, enc["ours"])
            peer = mbps(size, enc["openssl"]) if cipher else None
            mem = mbps(size, enc["memory"])
            ratio = ours / peer if peer else None
            cells = [f"{algorithm:<9}", fmt(ours), fmt(peer), fmt(ratio, 6, 2), fmt(1.2 if peer else None, 6, 2),
                     f"{self.judge(verdict(ratio, 1.2)) if peer else '-':<4}", fmt(mem), fmt(ours / mem, 8, 2),
                     fmt(0.9, 6, 2), f"{self.judge(verdict(ours / mem, 0.9)):<4}",
                     fmt(mbps(size, dec["ours"])), fmt(mbps(size, dec["openssl"]) if cipher else None),
                     fmt(dec["openssl"] / dec["ours"] if cipher else None, 6, 2)]
            print(" ".join(cells))
        remove(source)

    def parallel(self):
        size = 256 * MiB if self.args.quick else GiB
        plain, container = self.path("zeros"), self.path("container")
        write_sparse(plain, size)
        # Under taskset the cores the process may use; the targets of a small
        # machine (two cores) are the vector-path ciphers' alone.
        cores = len(os.sched_getaffinity(0))
        small = cores <= 2
        goal = "DES, GOST and IDEA >= 0.5 x cp" if small else "every cipher >= 0.9 x cp"
        print(f"\nParallel decryption of a {size // MiB} MiB container in /dev/shm on {cores} cores, MB/s "
              f"of the median of {self.args.repetitions} runs; target: {goal}.\n")
        print(f"{'cipher':<9} {'1 thread':>8} {'all':>8} {'cli':>8} {'cp':>8} {'all/1':>6} {'all/cp':>6} {'met':<4}")
        for algorithm in BLOCK_CIPHERS:
            run(self.core("encrypt", algorithm, 0, plain, container))
            out = self.path("out")
            t = timed({"one": (self.core("decrypt", algorithm, 1, container, out), out),
                       "all": (self.core("decrypt", algorithm, 0, container, out), out),
                       "cli": (self.ours("decrypt", algorithm, container, out), out),
                       "cp": (["cp", container, out], out)}, self.args.repetitions)
            speedup, of_copy = t["one"] / t["all"], t["cp"] / t["all"]
            if small:
                ok = "-" if algorithm not in ("des", "gost", "idea") else "yes" if of_copy >= 0.5 else "NO"
            else:
                ok = "yes" if of_copy >= 0.9 else "NO"
            print(f"{algorithm:<9} {fmt(mbps(size, t['one']))} {fmt(mbps(size, t['all']))} {fmt(mbps(size, t['cli']))}"
                  f" {fmt(mbps(size, t['cp']))} {fmt(speedup, 6, 2)} {fmt(of_copy, 6, 2)} {self.judge(ok):<4}")
            remove(container)
        remove(plain)

    def memory(self):
        sizes = [16 * MiB, GiB] if self.args.quick else [16 * MiB, GiB, 4 * GiB]
        print("\nPeak resident size of zarvelo-cli (idea), MiB; sources are sparse files in /dev/shm, the target is "
              "/dev/null; target: flat within 2 MiB, at most 32 MiB.\n")
        print(f"{'source':>8} {'encrypt':>8} {'decrypt':>8}")
        peaks = []
        for size in sizes:
            source = self.path("sparse")
            write_sparse(source, size)
            enc = peak_kib(self.ours("encrypt", "idea", source, os.devnull))
            dec = peak_kib(self.ours("decrypt", "idea", source, os.devnull))
            remove(source)
            peaks += [enc, dec]
            label = f"{size // GiB} GiB" if size >= GiB else f"{size // MiB} MiB"
            print(f"{label:>8} {fmt(enc / 1024)} {fmt(dec / 1024)}")
        spread, largest = (max(peaks) - min(peaks)) / 1024, max(peaks) / 1024
        flat = self.judge("yes" if spread <= 2 else "NO")
        small = self.judge("yes" if largest <= 32 else "NO")
        print(f"spread {spread:.1f} MiB: {flat}; largest {largest:.1f} MiB: {small}")

    def batch(self):
        cores = os.cpu_count()
        folders = [(100, MiB), (10, 10 * MiB)] if self.args.quick else [(1000, MiB), (10, 100 * MiB)]
        print(f"\nMany files in one call on {cores} cores (idea, /dev/shm), seconds of the median of "
              f"{self.args.repetitions} runs: `-t DIR` against a shell loop of single calls. Target for encryption, "
              f"which runs one file on one core: batch >= cores/2 x faster (files permitting); for decryption, whose "
              f"single calls of large files already use every core: not slower.\n")
        print(f"{'folder':<16} {'step':<8} {'loop':>8} {'batch':>8} {'speedup':>8} {'target':>7} {'met':<4}")
        key = ["--key-file", self.key_file, "--no-progress"]
        for count, size in folders:
            src, enc, dec = self.path("src"), self.path("enc"), self.path("dec")
            os.makedirs(src)
            for i in range(count):
                write_random_small(os.path.join(src, f"f{i:04}"), size)
            names = sorted(os.listdir(src))
            loop = {
                "encrypt": f'for f in "$0"/*; do "$1" encrypt -a idea {" ".join(key)} "$f" "$2/${{f##*/}}.idea" || exit 1; done',
                "decrypt": f'for f in "$0"/*; do n=${{f##*/}}; "$1" decrypt -a idea {" ".join(key)} "$f" "$2/${{n%.idea}}" || exit 1; done',
            }
            for step, source, target in (("encrypt", src, enc), ("decrypt", enc, dec)):
                files = [os.path.join(source, n) for n in sorted(os.listdir(source))]

                def fresh(path=target):
                    shutil.rmtree(path, ignore_errors=True)
                    os.makedirs(path)

                def one_loop(step=step, source=source, target=target):
                    fresh()
                    return run(["sh", "-c", loop[step], source, self.cli, target])[0]

                def one_batch(step=step, files=files, target=target):
                    fresh()
                    return run([self.cli, step, "-a", "idea", *key, "-t", target, *files])[0]

                t = timed({"loop": one_loop, "batch": one_batch}, self.args.repetitions)
                speedup = t["loop"] / t["batch"]
                goal = max(1.0, min(cores, count) / 2) if step == "encrypt" else 1.0
                label = f"{count} x {size // MiB} MiB"
                print(f"{label:<16} {step:<8} {fmt(t['loop'], 8, 2)} {fmt(t['batch'], 8, 2)} {fmt(speedup, 8, 2)}"
                      f" {fmt(goal, 7, 1)} {self.judge(verdict(speedup, goal)):<4}")
            if count == folders[0][0]:
                files = [os.path.join(enc, n) for n in sorted(os.listdir(enc))]
                t = timed({"identify": lambda: identify_seconds(self.cli, self.key_file, files)}, self.args.repetitions)
                print(f"identify over {count} files: {t['identify']:.2f} s")
            for p in (src, enc, dec):
                shutil.rmtree(p, ignore_errors=True)

    def web(self):
        command = os.path.join(self.args.web, "zarvelo-node.js")
        if not os.path.exists(command):
            print(f"\nThe page's module: {command} is missing; scripts/web builds it.")
            return
        size = 64 * MiB if self.args.quick else 256 * MiB
        source, box, native_box, out = self.path("plain"), self.path("box"), self.path("native_box"), self.path("out")
        write_random(source, size)
        print(f"\nThe page's module in node against the native scalar build on one thread, {size // MiB} MiB in "
              f"/dev/shm, MB/s of the median of {self.args.repetitions} runs (not judged).\n")
        print(f"{'algorithm':<9} {'wasm enc':>8} {'native':>8} {'x nat':>6} {'wasm dec':>8} {'native':>8} {'x nat':>6}")
        scalar = ["env", "ZARVELO_CPU=portable"]

        def page(direction, algorithm, src, dst):
            return ["node", command, direction, "-a", algorithm, "-k", self.key_file, "-f", src, dst]

        for algorithm, _, _, _ in ALGORITHMS:
            enc = timed({"wasm": (page("encrypt", algorithm, source, box), box),
                         "native": (scalar + self.core("encrypt", algorithm, 1, source, native_box), native_box)},
                        self.args.repetitions)
            run(page("encrypt", algorithm, source, box))
            dec = timed({"wasm": (page("decrypt", algorithm, box, out), out),
                         "native": (scalar + self.core("decrypt", algorithm, 1, box, out), out)},
                        self.args.repetitions)
            remove(box)
            print(f"{algorithm:<9} {fmt(mbps(size, enc['wasm']))} {fmt(mbps(size, enc['native']))}"
                  f" {fmt(enc['native'] / enc['wasm'], 6, 2)} {fmt(mbps(size, dec['wasm']))}"
                  f" {fmt(mbps(size, dec['native']))} {fmt(dec['native'] / dec['wasm'], 6, 2)}")
        remove(source)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/bench", help="the bench preset's build directory")
    parser.add_argument("--web", default="build/web", help="scripts/web's build directory")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="smaller files, no 4 GiB source")
    parser.add_argument("--part", choices=["files", "parallel", "memory", "batch", "web"], action="append",
                        help="run only this part (may be given more than once)")
    args = parser.parse_args()
    free = shutil.disk_usage("/dev/shm").free
    need = 2 * GiB + 64 * MiB if not args.quick else 512 * MiB
    if free < need:
        sys.exit(f"file_bench: /dev/shm has {free // MiB} MiB free, {need // MiB} MiB are needed")
    bench = Bench(args)
    try:
        parts = args.part or ["files", "parallel", "memory", "batch", "web"]
        if "files" in parts:
            bench.whole_files()
        if "parallel" in parts:
            bench.parallel()
        if "memory" in parts:
            bench.memory()
        if "batch" in parts:
            bench.batch()
        if "web" in parts:
            bench.web()
    finally:
        bench.close()
    print(f"\nTargets met: {bench.met} of {bench.judged}.")


if __name__ == "__main__":
    main()
