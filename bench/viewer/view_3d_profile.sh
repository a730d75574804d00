#!/bin/sh
# Splits the UI thread's CPU time per 3D frame between the viewer and the GL
# driver from a perf profile of one case of view_3d_bench.
#   view_3d_profile.sh <view_3d_bench> [case filter] [seconds]
# The case runs for `seconds` (default 12) and the profile starts 9 s in:
# past the library's short trial runs of the case and the start of the
# measured run, each of which opens the window, builds its fonts and grabs
# the camera frames before its first frame (work of no 3D frame);
# samples of the UI thread are grouped by shared object: the viewer (the
# program with the viewer library, the SDK and its GL companion, the C++
# runtime), the GL driver (the Mesa DRI driver, its generated code, LLVM,
# GLX and the GL dispatch) and the rest (the C library and the kernel, which
# both serve both). The per-frame figures are the shares times ui_cpu_ms.
set -eu
bench=$(readlink -f "$1")
filter=${2:-shading:2/ui_per_camera_frame:2}
seconds=${3:-12}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
XDG_CONFIG_HOME="$dir" xvfb-run -a -s "-screen 0 1920x1080x24" \
    perf record -q -F 4000 -D 9000 -o "$dir/perf.data" \
    "$bench" --benchmark_filter="$filter" --benchmark_min_time="$seconds" >"$dir/out.txt" 2>/dev/null
grep BM_ "$dir/out.txt"
cpu_ms=$(sed -n 's/.*ui_cpu_ms=\([0-9.]*\).*/\1/p' "$dir/out.txt" | head -n1)
# The UI thread is the program's thread with the most samples.
perf report -i "$dir/perf.data" --sort pid,dso --stdio 2>/dev/null |
    awk -v cpu="$cpu_ms" '
    /%/ && $2 ~ /:view_3d_bench$/ {
        if (ui == "") ui = $2
        if ($2 != ui) next
        share = $1; sub("%", "", share); dso = $3
        if (dso ~ /swrast|dri|JIT|LLVM|GLX|libGL|glapi|gallium/) group = "driver"
        else if (dso ~ /view_3d_bench|korvane2|stdc\+\+|libm\.|libstb/) group = "viewer"
        else group = "other"
        total[group] += share; all += share
        detail[group] = detail[group] sprintf(" %s %.1f%%", dso, share)
    }
    END {
        printf "UI thread %s: %.2f ms CPU per frame\n", ui, cpu
        for (g in total)
            printf "%-7s %5.1f%%  %6.2f ms/frame  (%s )\n", g, 100 * total[g] / all, cpu * total[g] / all, detail[g]
    }'
