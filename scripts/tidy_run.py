#!/usr/bin/env python3
"""Runs clang-tidy over sources with a result cache, like ccache's.

  tidy_run.py BUILD JOBS HEADER_FILTER LOG [--fixes DIR] FILE...

Writes every file's clang-tidy output to LOG. With --fixes, the fixes of the
files that have warnings are exported to DIR (one YAML each); a file whose
result came from the cache is analysed again for them.

A file's result is kept under ${XDG_CACHE_HOME:-~/.cache}/velmor-tidy, keyed
by its preprocessed text (comments kept: NOLINT lives there), its compile
flags, .clang-tidy, the clang-tidy version and the header filter. Paths below
the checkout are hashed relative to it, so checkouts share results. As in
ccache's direct mode, a manifest per source (keyed by its own text) lists the
files it included with their hashes: when none changed, the result is found
without running the preprocessor. Like ccache's, that misses a new header that
shadows one found later on the include path; clear the cache after such a move.
Results with compile errors are not kept.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import threading

FORMAT = b"velmor-tidy 1"
ROOT_MARK = "@ROOT@"
TIDY = os.environ.get("CLANG_TIDY", "clang-tidy-16")
NAMING_WARNING = re.compile(r"^/.*: warning: .*\[readability-identifier-naming\]", re.M)
LINE_MARKER = re.compile(rb'^# \d+ "([^"<][^"]*)"', re.M)
# Flags that name outputs; the preprocessor run leaves them out.
OUTPUT_FLAGS = {"-o", "-MF", "-MT", "-MQ"}
OUTPUT_SWITCHES = {"-c", "-MD", "-MMD"}


def sha(*parts):
    h = hashlib.sha256()
    for p in parts:
        h.update(p if isinstance(p, bytes) else p.encode())
        h.update(b"\0")
    return h.hexdigest()


class Cache:
    def __init__(self, root, base_key):
        top = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
        self.dir = os.path.join(top, "velmor-tidy")
        self.root = root
        self.base_key = base_key
        self.file_hashes = {}
        self.lock = threading.Lock()

    def path(self, kind, key):
        return os.path.join(self.dir, kind, key[:2], key[2:])

    def read(self, kind, key):
        try:
            with open(self.path(kind, key), encoding="utf-8") as f:
                return f.read()
        except OSError:
            return None

    def write(self, kind, key, text):
        path = self.path(kind, key)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        tmp = f"{path}.{os.getpid()}.{threading.get_ident()}"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)

    def relative(self, text):
        return text.replace(self.root, ROOT_MARK)

    def absolute(self, text):
        return text.replace(ROOT_MARK, self.root)

    def file_hash(self, path):
        """The hash of a file's content, once per run; None when it is gone."""
        with self.lock:
            if path in self.file_hashes:
                return self.file_hashes[path]
        try:
            with open(path, "rb") as f:
                digest = sha(f.read())
        except OSError:
            digest = None
        with self.lock:
            self.file_hashes[path] = digest
        return digest


def compile_commands(build):
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for e in entries:
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        commands[os.path.normpath(os.path.join(e["directory"], e["file"]))] = (e["directory"], args)
    return commands


def preprocessor_args(args):
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in OUTPUT_FLAGS:
            skip = True
        elif a not in OUTPUT_SWITCHES and not any(a.startswith(f) and a != f for f in OUTPUT_FLAGS):
            out.append(a)
    return out + ["-E", "-C", "-o", "-"]


def run_tidy(build, header_filter, source, fixes_path):
    export = [f"-export-fixes={fixes_path}"] if fixes_path else []
    run = subprocess.run([TIDY, "-quiet", "-p", build, f"-header-filter={header_filter}"] + export + [source],
                         capture_output=True)
    return run.returncode, run.stdout.decode("utf-8", "replace") + run.stderr.decode("utf-8", "replace")


def check_file(cache, commands, build, header_filter, source, fixes_path):
    """clang-tidy's output for one source, from the cache when it can, and
    whether its fixes went to fixes_path."""
    directory, args = commands[source]
    with open(source, "rb") as f:
        text = f.read()
    flags = cache.relative(shlex.join(preprocessor_args(args)))
    manifest_key = sha(cache.base_key, flags, cache.relative(source), text)
    manifest = cache.read("manifests", manifest_key)
    if manifest is not None:
        entry = json.loads(manifest)
        if all(cache.file_hash(cache.absolute(p)) == h for p, h in entry["deps"]):
            result = cache.read("results", entry["result"])
            if result is not None:
                return cache.absolute(result), False

    pre = subprocess.run(preprocessor_args(args), cwd=directory, capture_output=True)
    if pre.returncode != 0:
        return pre.stderr.decode("utf-8", "replace"), False
    result_key = sha(cache.base_key, flags, cache.relative(pre.stdout.decode("utf-8", "surrogateescape")))
    result = cache.read("results", result_key)
    exported = False
    if result is None:
        returncode, output = run_tidy(build, header_filter, source, fixes_path)
        exported = fixes_path is not None
        if returncode != 0:
            return output, exported
        result = cache.relative(output)
        cache.write("results", result_key, result)
    deps = sorted({os.path.normpath(os.path.join(directory, m.decode("utf-8", "surrogateescape")))
                   for m in LINE_MARKER.findall(pre.stdout)})
    listed = [(cache.relative(d), cache.file_hash(d)) for d in deps if os.path.isfile(d)]
    cache.write("manifests", manifest_key, json.dumps({"deps": listed, "result": result_key}))
    return cache.absolute(result), exported


def main():
    argv = sys.argv[1:]
    build, jobs, header_filter, log = os.path.abspath(argv[0]), int(argv[1]), argv[2], argv[3]
    argv = argv[4:]
    fixes = None
    if argv[:1] == ["--fixes"]:
        fixes, argv = argv[1], argv[2:]
    sources = [os.path.abspath(s) for s in argv]
    root = os.getcwd()

    version = subprocess.run([TIDY, "--version"], capture_output=True, check=True).stdout
    with open(os.path.join(root, ".clang-tidy"), "rb") as f:
        config = f.read()
    cache = Cache(root, sha(FORMAT, version, config, header_filter.replace(root, ROOT_MARK)))
    commands = compile_commands(build)

    paths = [None] * len(sources)
    if fixes is not None:
        os.makedirs(fixes, exist_ok=True)
        paths = [os.path.join(fixes, f"{i}.yaml") for i in range(len(sources))]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        checked = list(pool.map(lambda sp: check_file(cache, commands, build, header_filter, *sp), zip(sources, paths)))
        outputs = [out for out, _ in checked]
        again = [(s, p) for s, p, (out, exported) in zip(sources, paths, checked)
                 if p and not exported and NAMING_WARNING.search(out)]
        outputs += [out for _, out in pool.map(lambda sp: run_tidy(build, header_filter, *sp), again)]
    with open(log, "w", encoding="utf-8") as f:
        f.write("\n".join(outputs))


if __name__ == "__main__":
    main()
