#!/usr/bin/env python3
"""Runs every test program of a build tree whole: all its tests in one process, started as CTest
starts it (its working folder and environment), with any further GoogleTest arguments.

    scripts/test_programs.py BUILD_DIR [-j N] [GTEST_ARGS ...]
    scripts/test_programs.py build -j 6 --gtest_repeat=20

Prints one line a program and, for each that failed, its failed tests (the whole output goes to
BUILD_DIR/test_programs/<program>.log). Exits 1 when a program failed or ran past --timeout.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import time


def programs(build):
    tests = json.loads(subprocess.check_output(["ctest", "--show-only=json-v1"], cwd=build))["tests"]
    found = {}
    for test in tests:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        found.setdefault(test["command"][0], (props.get("WORKING_DIRECTORY", build), props.get("ENVIRONMENT", [])))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=4, help="programs at a time")
    parser.add_argument("--timeout", type=int, default=1800, help="seconds a program may take")
    args, gtest_args = parser.parse_known_args()
    build = os.path.abspath(args.build)
    logs = os.path.join(build, "test_programs")
    os.makedirs(logs, exist_ok=True)
    found = programs(build)

    def run(exe):
        folder, env_list = found[exe]
        env = dict(os.environ)
        env.update(e.split("=", 1) for e in env_list)
        start = time.time()
        try:
            done = subprocess.run([exe] + gtest_args, cwd=folder, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=args.timeout)
            result, out = done.returncode, done.stdout
        except subprocess.TimeoutExpired as e:
            result, out = "timeout", e.stdout or b""
        return exe, result, time.time() - start, out.decode(errors="replace")

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        for exe, result, seconds, out in pool.map(run, sorted(found)):
            name = os.path.basename(exe)
            with open(os.path.join(logs, name + ".log"), "w") as log:
                log.write(out)
            print(f"{'ok  ' if result == 0 else 'FAIL'} {seconds:7.1f} s  {name}", flush=True)
            if result != 0:
                failed += 1
                print(f"      result {result}")
                for line in sorted({l for l in out.splitlines() if l.startswith("[  FAILED  ] ") and "(" in l}):
                    print("      " + line)
    print(f"{len(found) - failed} of {len(found)} programs passed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
