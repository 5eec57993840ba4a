#!/usr/bin/env bash
# Times our image operations against libvips, ImageMagick and Pillow on the
# same generated inputs, and checks our Catmull-Rom output against Pillow's
# BICUBIC (the same kernel). Prints a Markdown section for bench/RESULTS.md.
#
#   bench/images/run.sh [build-dir] [repetitions]
#
# Installs the peer tools (Debian libvips-tools, imagemagick, python3-pil)
# when missing; they are only needed here, not for the build.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
reps=${2:-9}

# Debian's own interpreter and convert: the peers are Debian packages, and
# earlier PATH entries may hold other pythons or wrappers named convert.
py=/usr/bin/python3
convert_bin=/usr/bin/convert

missing=()
command -v vips >/dev/null 2>&1 || missing+=(libvips-tools)
[ -x "$convert_bin" ] || missing+=(imagemagick)
"$py" -c 'import PIL' >/dev/null 2>&1 || missing+=(python3-pil)
if ((${#missing[@]})); then
  echo "run.sh: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_images >&2
bench=$build/bench/images/bench_images

work=$(mktemp -d /tmp/velmor-bench-images.XXXXXX)
trap 'rm -rf "$work"' EXIT
export VELMOR_BENCH_DIR=$work

"$bench" fixtures "$work"
"$bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/ours.json"
"$bench" peak "$work/photo.jpg" >"$work/peak.txt"
"$bench" huge "$work/huge.png" >/dev/null
for _ in $(seq "$reps"); do "$bench" peak "$work/huge.png"; done >"$work/peak-huge.txt"

"$py" - "$work" "$reps" "$convert_bin" <<'PY'
import json, math, os, statistics, subprocess, sys, time
from PIL import Image, ImageChops, ImageStat

work, reps, convert = sys.argv[1], int(sys.argv[2]), sys.argv[3]
photo, render = f"{work}/photo.jpg", f"{work}/render.png"

def median_ms(fn):
    fn()  # warm caches and page in the tool
    times = []
    for _ in range(reps):
        t = time.perf_counter(); fn(); times.append((time.perf_counter() - t) * 1000)
    return statistics.median(times)

def run(*cmd):
    return lambda: subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def pillow_resize(src, size, out, **save):
    def fn():
        with Image.open(src) as im:
            im.convert("RGB").resize(size, Image.BICUBIC).save(out, **save)
    return fn

def pillow_preview(src, out):
    def fn():
        with Image.open(src) as im:
            ow, oh = im.size
            s = 768 / max(ow, oh)
            size = (round(ow * s), round(oh * s))
            im.draft("RGB", size)  # reduced DCT decode for JPEG, as ours
            im.convert("RGB").resize(size, Image.BILINEAR).save(out, quality=80)
    return fn

ours = {}
for b in json.load(open(f"{work}/ours.json"))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours[b["run_name"].removesuffix("/real_time")] = b["real_time"]

floors = {
    "vips": median_ms(run("vips", "--version")),
    "magick": median_ms(run(convert, "-version")),
}

ops = [
    ("loadImage 4000x3000 JPEG -> 3072 (q92)", "BM_LoadImage3072", {
        "vips": run("vips", "resize", photo, f"{work}/vips-3072.jpg[Q=92]", "0.768", "--kernel", "cubic"),
        "magick": run(convert, photo, "-filter", "Catrom", "-resize", "3072x3072", "-quality", "92", f"{work}/im-3072.jpg"),
        "pillow": pillow_resize(photo, (3072, 2304), f"{work}/pil-3072.jpg", quality=92),
    }),
    ("resizeEncoded 2816x1536 PNG -> 2048 wide PNG", "BM_ResizeEncodedPNG2048", {
        "vips": run("vips", "resize", render, f"{work}/vips-2048.png", str(2048 / 2816), "--kernel", "cubic"),
        "magick": run(convert, render, "-filter", "Catrom", "-resize", "2048x", f"{work}/im-2048.png"),
        "pillow": pillow_resize(render, (2048, 1117), f"{work}/pil-2048.png"),
    }),
    ("makePreview 4000x3000 JPEG -> 768 (q80)", "BM_MakePreview768/photo_jpg", {
        "vips": run("vipsthumbnail", photo, "-s", "768", "-o", f"{work}/vips-prev.jpg[Q=80]"),
        "magick": run(convert, "-define", "jpeg:size=1536x1536", photo, "-thumbnail", "768x768", "-quality", "80", f"{work}/im-prev.jpg"),
        "pillow": pillow_preview(photo, f"{work}/pil-prev.jpg"),
    }),
    ("makePreview 2816x1536 PNG -> 768 (q80)", "BM_MakePreview768/render_png", {
        "vips": run("vipsthumbnail", render, "-s", "768", "-o", f"{work}/vips-prevpng.jpg[Q=80]"),
        "magick": run(convert, render, "-thumbnail", "768x768", "-quality", "80", f"{work}/im-prevpng.jpg"),
        "pillow": pillow_preview(render, f"{work}/pil-prevpng.jpg"),
    }),
]

def psnr(a, b):
    a, b = Image.open(a).convert("RGB"), Image.open(b).convert("RGB")
    assert a.size == b.size, (a.size, b.size)
    stat = ImageStat.Stat(ImageChops.difference(a, b))
    mse = sum(stat.sum2) / (3 * a.size[0] * a.size[1])
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)

print(f"Medians of {reps} runs, in ms. vips and ImageMagick are whole processes: their "
      f"start-up floor (vips {floors['vips']:.1f} ms, convert {floors['magick']:.1f} ms, "
      f"the median of `--version`) is taken off before the ratio; Pillow runs in-process.\n")
print("| Operation | ours | libvips | ImageMagick | Pillow | vips / ours | IM / ours | Pillow / ours |")
print("|---|---:|---:|---:|---:|---:|---:|---:|")
for title, name, peers in ops:
    o = ours[name]
    t = {k: median_ms(fn) for k, fn in peers.items()}
    adj = {"vips": t["vips"] - floors["vips"], "magick": t["magick"] - floors["magick"], "pillow": t["pillow"]}
    print(f"| {title} | {o:.1f} | {t['vips']:.1f} ({adj['vips']:.1f}) | {t['magick']:.1f} ({adj['magick']:.1f}) "
          f"| {t['pillow']:.1f} | {adj['vips'] / o:.2f}x | {adj['magick'] / o:.2f}x | {adj['pillow'] / o:.2f}x |")

Image.open(photo).convert("RGB").resize((3072, 2304), Image.BICUBIC).save(f"{work}/pil-3072.png")
print()
print(f"PSNR of our 3072x2304 Catmull-Rom scaling against Pillow BICUBIC: "
      f"{psnr(f'{work}/ours-3072.png', f'{work}/pil-3072.png'):.1f} dB lossless (PNG), "
      f"{psnr(f'{work}/ours-3072.jpg', f'{work}/pil-3072.jpg'):.1f} dB as sent (both JPEG q92).")
print(f"Peak memory of one loadImage of the 4000x3000 JPEG: {open(f'{work}/peak.txt').read().strip()}")
huge = [dict(kv.split("=") for kv in line.split()) for line in open(f"{work}/peak-huge.txt")]
print(f"loadImage of a {os.path.getsize(f'{work}/huge.png') / 1e6:.1f} MB 16384x16384 PNG -> 3072: "
      f"median {statistics.median(float(h['ms']) for h in huge):.0f} ms, "
      f"peak growth {max(int(h['growth_kib']) for h in huge) / 1024:.0f} MiB over {len(huge)} runs")
print(f"PNG 2048-wide file size: ours {os.path.getsize(f'{work}/ours-2048.png')} bytes, "
      f"libvips {os.path.getsize(f'{work}/vips-2048.png')} bytes")
with Image.open(f"{work}/ours-2048.png") as im:
    im.load()
print("Pillow reads our 2048-wide PNG:", im.size, im.mode)
PY
