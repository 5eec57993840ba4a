#!/usr/bin/env python3
"""Packs the releases: MCP Bundles (validated and packed with the official
mcpb), the Windows zip and the macOS tarball.

  pack.py check-release --feed-host HOST --keys ID=KEY,...
  pack.py windows-bridge|windows-render|macos PROGRAM OUT_DIR --mcpb CMD
          [--strip STRIP] [--license TEXT] [--homepage URL]
          [--release --feed-host HOST --extra-keys ID=KEY,...]   (windows-bridge)

The version is the program's, read from its source. check-release refuses a
release for a placeholder feed host or with a test key; windows-bridge
--release checks the built-in keys and the extra ones. The build's own
program keeps its symbols; the packed copy is stripped when --strip is given
(never the macOS one: the arm64 signature covers its bytes).
"""
import argparse
import json
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PLACEHOLDER_HOST = "oskel-model.example.com"
# Key ids the test builds give their throwaway keys.
TEST_KEY_IDS = {"oskel-e2e", "test-key"}
HOW = ("Set the CMake cache variables OSKEL_UPDATE_FEED_HOST (the maker's web host) and, for a key "
       "of another id than the built-in one, OSKEL_EXTRA_RELEASE_KEYS (id=key,...) when configuring the "
       "Windows build, e.g. `make dist-windows CMAKE_FLAGS=\"-DOSKEL_UPDATE_FEED_HOST=example.org\"`, or "
       "export them in the environment before its first configure.")


def fail(message):
    sys.exit(f"pack.py: {message}")


def check_release(feed_host, keys):
    if feed_host in ("", PLACEHOLDER_HOST) or re.match(r"^(127\.|localhost|\[?::1)", feed_host):
        fail(f"refusing to package: the update feed host is \"{feed_host}\", a placeholder. {HOW}")
    ids = [entry.split("=")[0].strip() for entry in keys.split(",")]
    ids = [i for i in ids if i]
    for key_id in ids:
        if key_id in TEST_KEY_IDS:
            fail(f"refusing to package: the release key \"{key_id}\" is a test key. {HOW}")
    if not ids:
        fail(f"refusing to package: no release key. {HOW}")


def source_match(path, pattern):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return re.findall(pattern, f.read(), re.M)


def version(kind):
    if kind == "windows-bridge":
        return source_match("bridge/internal/mcpserver/texts.h", r'kVersion\[\] = "([^"]+)"')[0]
    return source_match("render/cmd/velmor-render/dispatch.h", r'kVersion = "([^"]+)"')[0]


def fill(template, target, version):
    with open(template, encoding="utf-8") as f:
        text = f.read().replace("@VERSION@", version)
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)


def copy_program(args, folder):
    target = os.path.join(folder, os.path.basename(args.program))
    shutil.copy(args.program, target)
    os.chmod(target, 0o755)
    if args.strip:
        run([args.strip, "--strip-unneeded", target], "strip failed")
    return target


def run(command, message):
    if subprocess.run(command).returncode != 0:
        fail(message)


def bundle(args, source, folder, out):
    """folder/manifest.json from source's template (the licence and homepage
    only when the release names them), validated and packed into out."""
    path = os.path.join(folder, "manifest.json")
    fill(os.path.join(source, "manifest.json.in"), path, args.version)
    if args.license or args.homepage:
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
        for field in ("license", "homepage"):
            if getattr(args, field):
                manifest[field] = getattr(args, field)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(manifest, f, indent=2, ensure_ascii=False)
            f.write("\n")
    if os.path.exists(os.path.join(source, "icon.png")):
        shutil.copy(os.path.join(source, "icon.png"), folder)
    mcpb = shlex.split(args.mcpb)
    run(mcpb + ["validate", path], "the bundle manifest does not validate")
    run(mcpb + ["pack", folder, out], "mcpb pack failed")


def pack(args):
    stage = os.path.join(args.out_dir, "stage-" + args.kind)
    shutil.rmtree(stage, ignore_errors=True)
    server = os.path.join(stage, "bundle", "server")
    os.makedirs(server)
    bundle_dir = os.path.dirname(server)
    if args.kind == "windows-bridge":
        if args.release:
            built_in = source_match("bridge/internal/update/keys.cpp", r'^ *{"([^"]+)", "([^"]+)"}')
            keys = ",".join([f"{i}={k}" for i, k in built_in] + [args.extra_keys])
            check_release(args.feed_host, keys)
        base = f"oskel-sketchup-mcp-{args.version}-windows-x64"
        source = os.path.join(HERE, "windows")
        program = copy_program(args, server)
        fill(os.path.join(source, "README.txt.in"), os.path.join(bundle_dir, "README.txt"), args.version)
        with zipfile.ZipFile(os.path.join(args.out_dir, base + ".zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.write(program, os.path.basename(program))
            z.write(os.path.join(bundle_dir, "README.txt"), "README.txt")
        written = [base + ".zip"]
    elif args.kind == "windows-render":
        base = f"velmor-render-{args.version}-windows-x64"
        source = os.path.join(HERE, "windows", "render")
        copy_program(args, server)
        written = []
    else:
        base = f"velmor-render-{args.version}-macos"
        source = os.path.join(HERE, "macos")
        args.strip = None
        copy_program(args, server)
        fill(os.path.join(source, "README.txt.in"), os.path.join(bundle_dir, "README.txt"), args.version)
        with tarfile.open(os.path.join(args.out_dir, base + ".tar.gz"), "w:gz") as tar:
            tar.add(os.path.join(server, "velmor-render"), f"{base}/velmor-render")
            tar.add(os.path.join(bundle_dir, "README.txt"), f"{base}/README.txt")
        written = [base + ".tar.gz"]
    bundle(args, source, bundle_dir, os.path.join(args.out_dir, base + ".mcpb"))
    shutil.rmtree(stage)
    print("wrote " + " and ".join(os.path.join(args.out_dir, w) for w in written + [base + ".mcpb"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["check-release", "windows-bridge", "windows-render", "macos"])
    parser.add_argument("program", nargs="?")
    parser.add_argument("out_dir", nargs="?")
    parser.add_argument("--mcpb")
    parser.add_argument("--strip")
    parser.add_argument("--license", default="")
    parser.add_argument("--homepage", default="")
    parser.add_argument("--release", action="store_true")
    parser.add_argument("--feed-host", default="")
    parser.add_argument("--keys", default="")
    parser.add_argument("--extra-keys", default="")
    args = parser.parse_args()
    if args.kind == "check-release":
        check_release(args.feed_host, args.keys)
        return
    if not (args.program and args.out_dir and args.mcpb):
        parser.error("PROGRAM, OUT_DIR and --mcpb are needed")
    args.version = version(args.kind)
    os.makedirs(args.out_dir, exist_ok=True)
    pack(args)


if __name__ == "__main__":
    main()
