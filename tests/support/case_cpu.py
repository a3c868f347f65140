#!/usr/bin/env python3
"""Where a test folder's CPU goes: runs its ctest cases as ctest would (command, folder,
environment, resource locks, costliest first, N at a time) and records each case's CPU time,
the processes it started and reaped included. With --empty it also runs each test program once
with no case, to tell process start and exit apart from the cases' own work.

  tests/support/case_cpu.py build-san --out cases.tsv -j 3 [-R regex] [-E regex] [--env K=V]
"""
import argparse
import collections
import json
import os
import re
import subprocess
import threading
import time


def load_cases(args):
    listing = subprocess.check_output(
        ['ctest', '--test-dir', args.build, '-LE', 'fuzz', '--show-only=json-v1'])
    cases = []
    for test in json.loads(listing)['tests']:
        props = {p['name']: p['value'] for p in test.get('properties', [])}
        if 'command' not in test or props.get('DISABLED'):
            continue
        if args.R and not re.search(args.R, test['name']):
            continue
        if args.E and re.search(args.E, test['name']):
            continue
        env = dict(os.environ)
        for kv in props.get('ENVIRONMENT', []) + args.env:
            key, value = kv.split('=', 1)
            env[key] = value
        cases.append(dict(name=test['name'], cmd=test['command'], env=env,
                          cwd=props.get('WORKING_DIRECTORY', args.build),
                          locks=set(props.get('RESOURCE_LOCK', [])), cost=props.get('COST', 0)))
    # ctest's order on a clone without timings: costliest first, then as listed.
    cases.sort(key=lambda c: -c['cost'])
    return cases


def run(cmd, cwd, env, timeout):
    process = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    timer = threading.Timer(timeout, lambda: os.killpg(process.pid, 9))
    timer.start()
    _, status, usage = os.wait4(process.pid, 0)
    timer.cancel()
    return os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime


def run_cases(cases, jobs, timeout):
    guard = threading.Lock()
    held = set()
    pending = list(cases)
    results = []

    def take():
        with guard:
            for i, case in enumerate(pending):
                if not case['locks'] & held:
                    held.update(case['locks'])
                    return pending.pop(i)
            return 'wait' if pending else None

    def worker():
        while (case := take()) is not None:
            if case == 'wait':
                time.sleep(0.05)
                continue
            start = time.time()
            code, cpu = run(case['cmd'], case['cwd'], case['env'], timeout)
            with guard:
                held.difference_update(case['locks'])
                results.append((case['name'], os.path.basename(case['cmd'][0]),
                                time.time() - start, cpu, code))

    threads = [threading.Thread(target=worker) for _ in range(jobs)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('build')
    parser.add_argument('--out', help='one line per case: name, program, wall, CPU, exit code')
    parser.add_argument('-j', type=int, default=3)
    parser.add_argument('-R', help='only cases matching')
    parser.add_argument('-E', help='not the cases matching')
    parser.add_argument('--env', action='append', default=[], help='K=V for every case')
    parser.add_argument('--timeout', type=float, default=600)
    parser.add_argument('--top', type=int, default=30)
    parser.add_argument('--empty', action='store_true', help='also time each program with no case')
    args = parser.parse_args()

    cases = load_cases(args)
    began = time.time()
    results = run_cases(cases, args.j, args.timeout)
    wall = time.time() - began
    if args.out:
        with open(args.out, 'w') as out:
            for row in results:
                out.write('%s\t%s\t%.3f\t%.3f\t%d\n' % row)

    empty = {}
    if args.empty:
        env = dict(os.environ)
        env.update(kv.split('=', 1) for kv in args.env)
        for cmd in {c['cmd'][0] for c in cases}:
            runs = sorted(run([cmd, '--gtest_filter=-*'], os.path.dirname(cmd), env, args.timeout)[1]
                          for _ in range(3))
            empty[os.path.basename(cmd)] = runs[1]

    total = sum(r[3] for r in results)
    print('%d cases, wall %.1f s, CPU %.1f s' % (len(results), wall, total))
    for name, _, _, _, code in results:
        if code != 0:
            print('FAILED (%d) %s' % (code, name))
    print('\nTop %d cases by CPU (s): CPU, wall, program, case' % args.top)
    for name, program, case_wall, cpu, _ in sorted(results, key=lambda r: -r[3])[:args.top]:
        print('%8.1f %8.1f  %s  %s' % (cpu, case_wall, program, name))
    programs = collections.defaultdict(lambda: [0, 0.0])
    for _, program, _, cpu, _ in results:
        programs[program][0] += 1
        programs[program][1] += cpu
    print('\nPrograms by CPU (s): CPU, cases, per case%s' % (', empty run' if empty else ''))
    for program, (count, cpu) in sorted(programs.items(), key=lambda p: -p[1][1]):
        extra = '  %6.2f' % empty[program] if program in empty else ''
        print('%8.1f %6d %7.2f%s  %s' % (cpu, count, cpu / count, extra, program))
    if empty:
        start = sum(min(empty[r[1]], r[3]) for r in results)
        print('\nProcess start and exit (an empty run per case): %.0f of %.0f CPU-s' % (start, total))


if __name__ == '__main__':
    main()
