// The depth filters and the point cloud on one 1280 x 720 frame of the
// simulated camera, each beside a reference on the same image in the same
// run; at the end a table of medians, ratios and goals.
//
// Run pinned to one core, for example:
//   taskset -c 3 korvane2_reference_bench --benchmark_repetitions=7
#include <benchmark/benchmark.h>
#include <korvane2/kv2_test_hooks.h>

#include <kvwrap/kvwrap.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/rgbd.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times library blocks against OpenCV calls and hand-written loops that do comparable work, then
// prints them side by side. The benchmarks share the single capture held by frame_1280x720: the
// blocks read its depth frame, the references its cv::Mat copy. While the benchmarks run,
// table_reporter stores a time under each function's name, and print_table looks those names up
// from kWorkloads. A function, its registration and its table entry must therefore be spelt alike,
// and the table can only be printed after the run.
constexpr int kW = 1280, kH = 720;

// Members initialise in declaration order, so fs must stay ahead of depth and color, which are
// taken from it.
struct capture {
    explicit capture(kv2::frameset f) : fs(f), depth(fs.get_depth_frame()), color(fs.get_color_frame()) {}
    kv2::frameset fs;
    kv2::depth_frame depth;
    kv2::video_frame color;
    cv::Mat image;  // the depth as CV_16U, a copy
    kv2_intrinsics in{}, tin{};
    kv2_extrinsics ext{};
    // Metres per raw depth step; the capture replaces this default with the frame's own value.
    float units = 0.001f;
};

// The static is filled on the first call and shared from then on, so all benchmarks see the same
// image. Callers fetch it before their timed loop, which keeps the capture out of the first one's
// result.
const capture& frame_1280x720() {
    static const capture c = [] {
        kv2_test_reset_simulation("{}", nullptr);
        kv2::context ctx;
        kv2::pipeline pipe(ctx);
        kv2::config cfg;
        cfg.enable_stream(KV2_STREAM_DEPTH, -1, kW, kH, KV2_FORMAT_Z16, 30);
        cfg.enable_stream(KV2_STREAM_COLOR, -1, kW, kH, KV2_FORMAT_RGB8, 30);
        cfg.set_syncer_mode(1);
        pipe.start(cfg);
        capture c(pipe.wait_for_frames(10000));
        pipe.stop();
        // The inner Mat only points at the frame's memory and uses its stride; clone gives the
        // references pixels of their own, with rows packed tightly.
        c.image = cv::Mat(kH, kW, CV_16U, const_cast<void*>(c.depth.get_data()), c.depth.get_stride_in_bytes()).clone();
        c.units = c.depth.get_units();
        auto dp = c.depth.get_profile().as<kv2::video_stream_profile>();
        auto cp = c.color.get_profile().as<kv2::video_stream_profile>();
        c.in = dp.get_intrinsics();
        c.tin = cp.get_intrinsics();
        // Maps depth camera coordinates to colour camera coordinates, the direction the plain loop
        // needs.
        c.ext = dp.get_extrinsics_to(cp);
        return c;
    }();
    return c;
}

kv2::filter make(kv2_processing_block* (*create)(kv2_error**)) {
    kv2_error* e = nullptr;
    std::shared_ptr<kv2_processing_block> b(create(&e), kv2_delete_processing_block);
    kv2::error::handle(e);
    return kv2::filter(b);
}

// Runs a block on the captured depth frame. One filter serves all iterations, so whatever state it
// keeps carries over from one to the next.
void ours(benchmark::State& state, kv2_processing_block* (*create)(kv2_error**)) {
    const auto& c = frame_1280x720();
    kv2::filter f = make(create);
    for (auto _ : state) benchmark::DoNotOptimize(f.process(c.depth).get());
}

// ---- decimation x2 -------------------------------------------------------------

void decimation_ours(benchmark::State& state) { ours(state, kv2_create_decimation_filter_block); }

void decimation_cv_resize_area(benchmark::State& state) {
    const auto& c = frame_1280x720();
    cv::Mat out;
    for (auto _ : state) {
        // Area averaging counts missing pixels as zeros: 0, 1200, 1000, 1100 gives 825, where the
        // median of the valid ones is 1100. The comparison is of speed, not of equal output.
        cv::resize(c.image, out, cv::Size(kW / 2, kH / 2), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}

// The median of the valid pixels of each 2 x 2 block with min and max only,
// written plainly for the compiler to vectorise.
void decimation_branch_free_median(benchmark::State& state) {
    const auto& c = frame_1280x720();
    cv::Mat out(kH / 2, kW / 2, CV_16U);
    for (auto _ : state) {
        for (int y = 0; y < kH / 2; ++y) {
            const uint16_t* r0 = c.image.ptr<uint16_t>(2 * y);
            const uint16_t* r1 = c.image.ptr<uint16_t>(2 * y + 1);
            uint16_t* o = out.ptr<uint16_t>(y);
            for (int x = 0; x < kW / 2; ++x) {
                // Less one: a missing 0 wraps to the largest value and sorts last.
                const uint16_t a = r0[2 * x] - 1, b = r0[2 * x + 1] - 1, p = r1[2 * x] - 1, q = r1[2 * x + 1] - 1;
                // Counts the valid pixels; 0xffff can only come from a 0, as a raw 65535 becomes
                // 65534.
                const int n = (a != 0xffff) + (b != 0xffff) + (p != 0xffff) + (q != 0xffff);
                // Sorts the four values without branches: s0 is the smallest, s3 the largest, and
                // s1 and s2 the middle two in order.
                const uint16_t lo1 = std::min(a, b), hi1 = std::max(a, b), lo2 = std::min(p, q), hi2 = std::max(p, q);
                const uint16_t s0 = std::min(lo1, lo2), s3 = std::max(hi1, hi2);
                const uint16_t m1 = std::max(lo1, lo2), m2 = std::min(hi1, hi2);
                const uint16_t s1 = std::min(m1, m2), s2 = std::max(m1, m2);
                (void)s3;
                // Missing values sit at the end, so index n / 2 picks the median of the valid
                // ones, the upper middle when n is even. Pixels 0, 1200, 1000, 1100 become 65535,
                // 1199, 999, 1099; n is 3, s1 is 1099, and adding one gives 1100. With no valid
                // pixel, s0 is 65535 and the sum wraps back to 0 in the cast. As n / 2 is at most
                // 2, s3 is not needed.
                o[x] = static_cast<uint16_t>((n / 2 == 0 ? s0 : n / 2 == 1 ? s1 : s2) + 1);
            }
        }
        benchmark::DoNotOptimize(out.data);
    }
}

// ---- point cloud ----------------------------------------------------------------

void pointcloud_textured_ours(benchmark::State& state) {
    const auto& c = frame_1280x720();
    kv2::pointcloud pc;
    pc.map_to(c.color);
    for (auto _ : state) {
        kv2::points p = pc.calculate(c.depth);
        benchmark::DoNotOptimize(p.get_vertices());
    }
}

// Deprojection, transform and projection per pixel into buffers kept across
// frames: what a straightforward textured point cloud costs.
void pointcloud_textured_plain_loop(benchmark::State& state) {
    const auto& c = frame_1280x720();
    // Allocated once outside the loop, so the timing holds no allocation.
    std::vector<float> xyz(static_cast<size_t>(kW) * kH * 3), uv(static_cast<size_t>(kW) * kH * 2);
    const float* r = c.ext.rotation;
    const float* t = c.ext.translation;
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) {
            const uint16_t* row = c.image.ptr<uint16_t>(y);
            for (int x = 0; x < kW; ++x) {
                const size_t i = static_cast<size_t>(y) * kW + x;
                const float z = row[x] * c.units;
                // Pinhole deprojection, in metres: with units of 0.001 a raw 2400 gives z = 2.4. A
                // pixel without depth becomes the point 0, 0, 0.
                const float p[3] = {(x - c.in.ppx) / c.in.fx * z, (y - c.in.ppy) / c.in.fy * z, z};
                std::memcpy(&xyz[3 * i], p, sizeof p);
                // The rotation is stored by columns, so a row of the matrix is every third
                // element.
                const float q0 = r[0] * p[0] + r[3] * p[1] + r[6] * p[2] + t[0];
                const float q1 = r[1] * p[0] + r[4] * p[1] + r[7] * p[2] + t[1];
                const float q2 = r[2] * p[0] + r[5] * p[1] + r[8] * p[2] + t[2];
                // Texture coordinates are fractions of the colour image and fall outside 0 to 1
                // where the colour camera does not see the point. A pixel without depth gets 0,
                // since its point would otherwise project the bare translation and might divide by
                // zero.
                uv[2 * i] = row[x] ? (q0 / q2 * c.tin.fx + c.tin.ppx) / c.tin.width : 0;
                uv[2 * i + 1] = row[x] ? (q1 / q2 * c.tin.fy + c.tin.ppy) / c.tin.height : 0;
            }
        }
        benchmark::DoNotOptimize(xyz.data());
        benchmark::DoNotOptimize(uv.data());
    }
}

// Points only (no texture coordinates), from millimetres.
void pointcloud_cv_rgbd_depth_to_3d(benchmark::State& state) {
    const auto& c = frame_1280x720();
    // The scale is fixed for 16-bit input, so c.units plays no part here.
    const cv::Matx33f k(c.in.fx, 0, c.in.ppx, 0, c.in.fy, c.in.ppy, 0, 0, 1);
    cv::Mat points;
    for (auto _ : state) {
        cv::rgbd::depthTo3d(c.image, k, points);
        benchmark::DoNotOptimize(points.data);
    }
}

// ---- threshold, hole filling, temporal ----------------------------------------------

void threshold_ours(benchmark::State& state) { ours(state, kv2_create_threshold_filter_block); }

// The default range 0.1 m to 4 m in millimetre steps.
void threshold_cv_in_range(benchmark::State& state) {
    const auto& c = frame_1280x720();
    cv::Mat mask, out;
    for (auto _ : state) {
        // Both bounds are inclusive: 100 and 4000 are kept, 99 and 4001 are dropped.
        cv::inRange(c.image, 100, 4000, mask);
        out.create(c.image.size(), CV_16U);
        // The masked copy writes only the pixels in range, so the rest must be cleared on each
        // pass or they would keep old contents.
        out.setTo(0);
        c.image.copyTo(out, mask);
        benchmark::DoNotOptimize(out.data);
    }
}

void hole_filling_ours(benchmark::State& state) { ours(state, kv2_create_hole_filling_filter_block); }

// The default mode (farthest of the eight neighbours): a 3 x 3 dilation
// copied into the holes.
void hole_filling_cv_dilate(benchmark::State& state) {
    const auto& c = frame_1280x720();
    cv::Mat grown, holes, out;
    for (auto _ : state) {
        // An empty kernel means a 3 x 3 rectangle. It includes the centre, which does no harm
        // because only holes take the result and their centre is 0.
        cv::dilate(c.image, grown, cv::Mat());
        cv::compare(c.image, 0, holes, cv::CMP_EQ);
        c.image.copyTo(out);
        // Must follow the full copy, which would otherwise put the holes back. A hole with no
        // valid neighbour stays 0.
        grown.copyTo(out, holes);
        benchmark::DoNotOptimize(out.data);
    }
}

void temporal_ours(benchmark::State& state) { ours(state, kv2_create_temporal_filter_block); }

// The default alpha 0.4 and delta 20 as float image operations: a moving
// average where the step is small, the new value elsewhere, kept where a
// pixel has no depth.
void temporal_cv_weighted(benchmark::State& state) {
    const auto& c = frame_1280x720();
    // The history starts at 0, so on the first pass depths of 20 or more are taken over as they
    // are. The image never changes, so later passes blend almost equal values.
    cv::Mat cur, last(c.image.size(), CV_32F, cv::Scalar(0)), diff, small, valid, blended, out;
    for (auto _ : state) {
        c.image.convertTo(cur, CV_32F);
        cv::absdiff(cur, last, diff);
        cv::compare(diff, 20, small, cv::CMP_LT);
        cv::compare(cur, 0, valid, cv::CMP_GT);
        // With a history of 1000, a new 1010 is a step of 10 and gives 1004; a new 1030 is a step
        // of 30 and is replaced by itself on the next line.
        cv::addWeighted(cur, 0.4, last, 0.6, 0, blended);
        cur.copyTo(blended, ~small);
        // Pixels without depth are left out of the mask and keep their history, which then also
        // reaches the output.
        blended.copyTo(last, valid);
        last.convertTo(out, CV_16U);
        benchmark::DoNotOptimize(out.data);
    }
}

// One block of table rows. The strings in ours and references are benchmark function names, used
// as lookup keys; a misspelt one drops its rows silently.
struct workload {
    const char* name;
    const char* ours;
    std::vector<const char*> references;
    double goal_ms;     // absolute goal of ours, or 0
    double goal_ratio;  // goal of ours / first reference, or 0
};

const std::vector<workload> kWorkloads = {
    {"decimation x2", "decimation_ours", {"decimation_branch_free_median", "decimation_cv_resize_area"}, 0.5, 0},
    {"point cloud, textured", "pointcloud_textured_ours",
     {"pointcloud_textured_plain_loop", "pointcloud_cv_rgbd_depth_to_3d"}, 3.0, 0},
    {"threshold", "threshold_ours", {"threshold_cv_in_range"}, 0, 1.5},
    {"hole filling", "hole_filling_ours", {"hole_filling_cv_dilate"}, 0, 1.5},
    {"temporal filter", "temporal_ours", {"temporal_cv_weighted"}, 0, 1.5},
};

// Keeps the median (or the only) real time of each benchmark, in ms.
class table_reporter : public benchmark::ConsoleReporter {
public:
    // Called by the library as results come in. Without repetitions the single run is kept; with
    // them the median row replaces whatever an earlier run stored.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            // The bare function name, without the suffix that UseRealTime adds to the printed one,
            // so it matches kWorkloads.
            const std::string name = r.run_name.function_name;
            const double ms = r.GetAdjustedRealTime() * unit_to_ms(r.time_unit);
            // Other aggregates, such as mean and stddev, match neither branch and are ignored.
            if (r.aggregate_name == "median") medians_[name] = ms;
            else if (r.aggregate_name.empty() && !medians_.count(name)) medians_[name] = ms;
        }
        // The base class still prints the usual console rows.
        ConsoleReporter::ReportRuns(runs);
    }

    void print_table() const {
        std::printf("\n%-24s %10s  %-32s %10s %8s  %s\n", "workload (1280x720)", "ours ms", "reference", "ref ms",
                    "ratio", "goal");
        for (const auto& w : kWorkloads) {
            auto o = medians_.find(w.ours);
            // A benchmark left out by a filter or ended by an error has no entry, and its rows are
            // skipped.
            if (o == medians_.end()) continue;
            // Stays true until a row is printed, so the workload name and the goal appear once,
            // beside the first reference that has a time.
            bool first = true;
            for (const char* ref : w.references) {
                auto r = medians_.find(ref);
                if (r == medians_.end()) continue;
                // Above 1 means ours is slower: 0.6 ms against 0.5 ms is 1.2, which meets a goal
                // of 1.5.
                const double ratio = o->second / r->second;
                std::string goal;
                if (first && w.goal_ms > 0)
                    goal = "<= " + fmt(w.goal_ms) + " ms: " + (o->second <= w.goal_ms ? "met" : "NOT met");
                if (first && w.goal_ratio > 0)
                    goal = "ratio <= " + fmt(w.goal_ratio) + ": " + (ratio <= w.goal_ratio ? "met" : "NOT met");
                std::printf("%-24s %10.3f  %-32s %10.3f %8.2f  %s\n", first ? w.name : "", o->second, ref, r->second,
                            ratio, goal.c_str());
                first = false;
            }
        }
    }

private:
    static double unit_to_ms(benchmark::TimeUnit u) {
        switch (u) {
        case benchmark::kNanosecond: return 1e-6;
        case benchmark::kMicrosecond: return 1e-3;
        case benchmark::kMillisecond: return 1;
        // Seconds, the one unit not named above.
        default: return 1e3;
        }
    }
    static std::string fmt(double v) {
        char b[32];
        // %g drops trailing zeros, so 3.0 prints as 3 and 1.5 as 1.5.
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
    std::map<std::string, double> medians_;
};

}  // namespace

// UseRealTime sizes the runs by wall-clock time, the same measure the table reports.
#define KV2_REF_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()
KV2_REF_BENCH(decimation_ours);
KV2_REF_BENCH(decimation_branch_free_median);
KV2_REF_BENCH(decimation_cv_resize_area);
KV2_REF_BENCH(pointcloud_textured_ours);
KV2_REF_BENCH(pointcloud_textured_plain_loop);
KV2_REF_BENCH(pointcloud_cv_rgbd_depth_to_3d);
KV2_REF_BENCH(threshold_ours);
KV2_REF_BENCH(threshold_cv_in_range);
KV2_REF_BENCH(hole_filling_ours);
KV2_REF_BENCH(hole_filling_cv_dilate);
KV2_REF_BENCH(temporal_ours);
KV2_REF_BENCH(temporal_cv_weighted);

int main(int argc, char** argv) {
    cv::setNumThreads(1);  // one core, as ours
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so anything left is a mistake and ends the
    // program before a long run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    table_reporter reporter;
    // Passing the reporter puts it in place of the default console output and fills the times
    // print_table needs.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    benchmark::Shutdown();
    return 0;
}
