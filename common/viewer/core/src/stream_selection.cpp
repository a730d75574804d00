// A sensor's stream selection: the table of choices, the rule that turns the
// selection into stream profiles, the support test, the repair search that
// keeps the choice changed last, and the embedded-decimation check.
#include "viewer/core/subdevice_model.h"

#include "viewer/shell/imgui_helpers.h"

#include <core/config_file.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <tuple>

namespace kv2 {

namespace {

// Gives the first match when the list holds duplicates, and -1 when there is none. Callers test
// for a negative result before using it as an index.
template <class V>
int index_of(const std::vector<V>& list, const V& v) {
    // The search is linear and needs only operator== on the value, so it serves both the
    // resolution pairs and the text lists.
    auto it = std::find(list.begin(), list.end(), v);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Element `index` of `list`, or nothing when the index is outside it.
template <class V>
std::optional<V> element(const std::vector<V>& list, int index) {
    if (index < 0 || index >= static_cast<int>(list.size())) return std::nullopt;
    return list[index];
}

// The fallback covers only a missing key. A stored index comes back unchecked, so callers that go
// on to read a list pass the result through element() or selected_text(), which test the range.
template <class M>
int value_or(const M& map, int key, int fallback) {
    auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

// A stream with no entry counts as disabled. Using find instead of operator[] keeps the lookup
// from adding an entry, which would make later comparisons of the whole map differ.
bool is_enabled(const std::map<int, bool>& enabled, int uid) {
    auto it = enabled.find(uid);
    return it != enabled.end() && it->second;
}

// Counts the entries that are on, not the size of the map: {0: on, 1: off, 2: on} gives 2.
int count_enabled(const std::map<int, bool>& enabled) {
    return static_cast<int>(std::count_if(enabled.begin(), enabled.end(), [](const auto& e) { return e.second; }));
}

// A video profile's resolution; nothing for other profiles.
std::optional<stream_resolution> resolution_of(const stream_profile& p) {
    // An empty profile is turned away before it is wrapped. The second test drops profiles that
    // are not video, so an empty result also serves as the "not video" answer for callers.
    if (!p) return std::nullopt;
    video_stream_profile vp(p);
    if (!vp) return std::nullopt;
    return stream_resolution{vp.width(), vp.height()};
}

std::string name_of(const kv2::sensor& s) {
    const auto id = static_cast<kv2_camera_info>(0);
    if (!s.supports(id)) return {};
    const char* n = s.get_info(id);
    // Building a std::string from a null pointer is undefined, so null becomes an empty name.
    return n ? n : "";
}

std::string name_of(const kv2::device& d) {
    const auto id = static_cast<kv2_camera_info>(0);
    if (!d.supports(id)) return {};
    const char* n = d.get_info(id);
    return n ? n : "";
}

}  // namespace

// ---- matching ---------------------------------------------------------------

std::vector<stream_profile> subdevice_model::collect_selected_profiles(bool report) const {
    std::string text = "The profile ";
    // When this is set, profiles of stream type 2 are matched against the largest listed
    // resolution of that type rather than the chosen one.
    const bool largest_colour = uses_format10_on_0b5b();
    std::vector<stream_profile> taken;

    // The keys of this map decide which streams are looked at. An enabled stream without an entry
    // here adds no profile, and is_selection_supported() then comes up short in its count.
    for (const auto& entry : format_names_by_stream) {
        const int uid = entry.first;
        if (!is_enabled(enabled_streams, uid)) continue;
        // A stream without a format list, or with an index outside it, leaves `format` empty. No
        // profile can then match, because same_stream below requires a format.
        auto formats = format_values_by_stream.find(uid);
        std::optional<int> format;
        if (formats != format_values_by_stream.end())
            format = element(formats->second, value_or(selection.format_index_by_stream, uid, 0));
        std::optional<int> rate;
        // With a shared rate list one index serves all streams; otherwise each stream has its own
        // list and index. A missing index entry reads as 0, the first rate in the list.
        if (single_rate_list) {
            rate = element(shared_rate_values, selection.shared_rate_index);
        } else if (auto rates = rate_values_by_stream.find(uid); rates != rate_values_by_stream.end()) {
            rate = element(rates->second, value_or(selection.rate_index_by_stream, uid, 0));
        }
        auto name = stream_names.find(uid);
        const std::string stream_name = name == stream_names.end() ? std::string() : name->second;
        const std::string rate_text = rate ? std::to_string(*rate) : "?";
        const std::string format_text = format ? kv2_format_to_string(static_cast<kv2_format>(*format)) : "?";

        for (const stream_profile& p : profiles) {
            // Stream, rate and format must all agree. With uid 3 at 30 Hz chosen, a profile of uid
            // 3 at 60 Hz fails here whatever its size; the resolution is compared separately
            // below.
            const bool same_stream = p.unique_id() == uid && rate && p.fps() == *rate && format &&
                                     static_cast<int>(p.format()) == *format;
            // Without a report, profiles of other choices need no SDK query.
            if (!report && !same_stream) continue;
            const std::optional<stream_resolution> own = resolution_of(p);
            if (own) {
                // Without a resolution table no video profile is taken, even when resolutions are
                // chosen per type.
                if (resolution_values.empty()) continue;
                std::optional<stream_resolution> wanted;
                // In the per-type mode the size is looked up by the profile's stream type, so
                // streams of the same type share one choice. A type without an entry leaves
                // `wanted` empty and matches nothing.
                if (selection.per_type_resolutions) {
                    auto it = selection.resolution_by_type.find(p.stream_type());
                    if (it != selection.resolution_by_type.end()) wanted = it->second;
                } else {
                    wanted = element(resolution_values, selection.resolution_index);
                }
                // The text is added before the same_stream test, because the message has to
                // describe the request even when no profile matches. It shows the requested
                // values, with 0x0 or "?" for those that have none.
                if (report) {
                    const stream_resolution w = wanted.value_or(stream_resolution{0, 0});
                    text += "\n{" + stream_name + "," + std::to_string(w.first) + "x" + std::to_string(w.second) +
                            " at " + rate_text + "Hz, " + format_text + "} ";
                }
                if (!same_stream) continue;
                // largest_resolution_of_type() throws when type 2 has no resolutions, so this
                // function can throw even when no report was asked for.
                if (largest_colour && p.stream_type() == 2) {
                    if (*own == largest_resolution_of_type(2)) taken.push_back(p);
                } else if (wanted && *own == *wanted) {
                    taken.push_back(p);
                }
            } else {
                if (report) text += "\n{" + stream_name + ", at " + rate_text + "Hz, " + format_text + "} ";
                if (same_stream) taken.push_back(p);
            }
        }
    }
    // Only a completely empty result throws. If some enabled streams matched and others did not,
    // the shorter list is returned, and the caller has to compare counts as
    // is_selection_supported() does.
    if (report && taken.empty()) throw std::runtime_error(text + " is unsupported!");
    return taken;
}

// Passes when at least as many profiles match as streams are enabled. With two streams on and one
// match, 1 >= 2 fails. With no stream on, the list is empty and the answer is false, not trivially
// true.
bool subdevice_model::is_selection_supported() const {
    const std::vector<stream_profile> list = collect_selected_profiles(false);
    return !list.empty() && static_cast<int>(list.size()) >= count_enabled(enabled_streams);
}

// Tries a resolution and rate pair by writing it into the live selection, because the tests below
// read their input from there. That is why it is not const, and why the old selection goes back in
// before returning.
bool subdevice_model::selection_fits(int resolution, int rate) {
    const subdevice_ui_selection kept = selection;
    selection.resolution_index = resolution;
    selection.shared_rate_index = rate;
    // Both tests must run while the trial indexes are in place; after the restore they would judge
    // the user's current choice instead.
    const bool fits = is_selection_supported() && !is_dravo_f5_1280x800_depth();
    selection = kept;
    return fits;
}

namespace {

std::vector<int> all_indexes(size_t n) {
    std::vector<int> all(n);
    for (size_t i = 0; i < n; ++i) all[i] = static_cast<int>(i);
    return all;
}

// Of a table of `rows` x `columns`, the rows and the columns that hold a cell
// for which `fits` holds. A cell whose row and column both already have one
// is not asked.
template <class Fits>
std::pair<std::vector<int>, std::vector<int>> rows_and_columns_that_fit(size_t rows, size_t columns, Fits fits) {
    // If each cell of a 2x2 table fits, (0,0), (0,1) and (1,0) are asked and mark both rows and
    // both columns, so (1,1) is skipped. This matters because `fits` may walk the whole profile
    // list.
    std::vector<bool> row_fits(rows), column_fits(columns);
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < columns; ++c)
            if (!(row_fits[r] && column_fits[c]) && fits(static_cast<int>(r), static_cast<int>(c)))
                row_fits[r] = column_fits[c] = true;
    // Both lists come out in ascending order. A table with no rows or no columns gives two empty
    // lists, which current_offered_choices() handles separately.
    std::pair<std::vector<int>, std::vector<int>> found;
    for (size_t r = 0; r < rows; ++r)
        if (row_fits[r]) found.first.push_back(static_cast<int>(r));
    for (size_t c = 0; c < columns; ++c)
        if (column_fits[c]) found.second.push_back(static_cast<int>(c));
    return found;
}

// The same profiles in the same order, each the same SDK profile.
bool same_profiles(const std::vector<stream_profile>& a, const std::vector<stream_profile>& b) {
    // The four-iterator form of std::equal also compares lengths, so a profile added or removed at
    // the end counts as a difference.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const stream_profile& x, const stream_profile& y) { return x.get() == y.get() && x == y; });
}

}  // namespace

// Tells whether the cached offers still stand by comparing a snapshot of their inputs with the
// live members. Any new input to selection_fits() must be added both here and in
// current_offered_choices(), or stale choices stay on offer.
bool subdevice_model::offered_choices_current() const {
    // The texts are compared by count alone, since only their number goes into the offers. The
    // per-stream rate lists are left out because, without a shared rate list, everything is
    // offered whatever they hold.
    const offered_choices& o = offered_;
    // selection_fits sets the resolution and rate indexes itself.
    return o.valid && o.selection.per_type_resolutions == selection.per_type_resolutions &&
           o.selection.resolution_by_type == selection.resolution_by_type &&
           o.selection.rate_index_by_stream == selection.rate_index_by_stream &&
           o.selection.format_index_by_stream == selection.format_index_by_stream &&
           o.enabled_streams == enabled_streams && o.single_rate_list == single_rate_list &&
           o.resolution_text_count == resolution_texts.size() && o.rate_text_count == shared_rate_texts.size() &&
           o.resolution_values == resolution_values && o.shared_rate_values == shared_rate_values &&
           o.format_values_by_stream == format_values_by_stream && o.resolutions_by_type == resolutions_by_type &&
           same_profiles(o.profiles, profiles);
}

// Returns a reference to the member cache, which the next refresh overwrites. The two accessors
// below return copies, so their results outlive a refresh.
const subdevice_model::offered_choices& subdevice_model::current_offered_choices() {
    if (offered_choices_current()) return offered_;
    // The new offers are built in a local and moved in at the end. If a support test throws half
    // way, the earlier cache stays whole.
    offered_choices o;
    o.selection = selection;
    o.enabled_streams = enabled_streams;
    o.profiles = profiles;
    o.resolution_values = resolution_values;
    o.shared_rate_values = shared_rate_values;
    o.resolution_text_count = resolution_texts.size();
    o.rate_text_count = shared_rate_texts.size();
    o.single_rate_list = single_rate_list;
    o.format_values_by_stream = format_values_by_stream;
    o.resolutions_by_type = resolutions_by_type;
    // The pairwise test needs one resolution index and one rate index. With per-type resolutions
    // or per-stream rates there is no such table, so each entry is offered without testing.
    if (selection.per_type_resolutions || !single_rate_list) {
        o.resolutions = all_indexes(resolution_texts.size());
        o.rates = all_indexes(shared_rate_texts.size());
    } else {
        // Rows are resolutions and columns are rates. A resolution is offered if it fits with at
        // least one rate, not necessarily the current one; the row drawing code then moves the
        // other index if the pair does not fit.
        std::tie(o.resolutions, o.rates) = rows_and_columns_that_fit(
            resolution_values.size(), shared_rate_values.size(), [this](int r, int f) { return selection_fits(r, f); });
        // An empty rate list makes a table without cells, in which no resolution could be found to
        // fit. All are offered instead, and likewise for rates when there are no resolutions.
        if (shared_rate_values.empty()) o.resolutions = all_indexes(resolution_texts.size());
        if (resolution_values.empty()) o.rates = all_indexes(shared_rate_texts.size());
    }
    o.valid = true;
    offered_ = std::move(o);
    return offered_;
}

std::vector<int> subdevice_model::offered_resolutions() { return current_offered_choices().resolutions; }

std::vector<int> subdevice_model::offered_rates() { return current_offered_choices().rates; }

stream_resolution subdevice_model::largest_resolution_of_type(int stream_type) const {
    auto it = resolutions_by_type.find(stream_type);
    // A missing type and an empty list are treated alike. The empty case must be caught because
    // back() on an empty vector is undefined.
    if (it == resolutions_by_type.end() || it->second.empty())
        throw std::runtime_error(std::string("The stream ") + kv2_stream_to_string(static_cast<kv2_stream>(stream_type)) +
                                 " is not available with this sensor " + name_of(*sensor));
    // Takes the last entry without comparing sizes, so each list in resolutions_by_type has to be
    // ordered with its largest resolution at the end.
    return it->second.back();
}

// With a single resolution, a size that is not in the table leaves the selection as it was. Per
// type, the size is stored without a lookup, so the caller must pass one from that type's list:
// draw_type_resolution_row() throws on others.
void subdevice_model::select_resolution(int width, int height, int stream_type) {
    if (!selection.per_type_resolutions) {
        const int i = index_of(resolution_values, stream_resolution{width, height});
        if (i >= 0) selection.resolution_index = i;
    } else if (width && height && stream_type) {
        selection.resolution_by_type[stream_type] = {width, height};
    }
}

// Throws when the decimation filter is on and the chosen resolution is not 640x360, so it has to
// run before streaming starts. Sensors that are not depth sensors pass at once.
void subdevice_model::check_embedded_decimation() const {
    if (!sensor->is<depth_sensor>()) return;
    for (const embedded_filter& f : query_embedded_filters(*sensor)) {
        if (f.get_type() != KV2_EMBEDDED_FILTER_TYPE_DECIMATION) continue;
        // A zero option value ends the check, and any resolution is then accepted. Only the first
        // decimation filter found is consulted.
        if (f.get_option(static_cast<kv2_option>(105)) == 0) return;
        std::optional<stream_resolution> chosen;
        if (selection.per_type_resolutions) {
            auto it = selection.resolution_by_type.find(1);
            if (it != selection.resolution_by_type.end()) chosen = it->second;
        } else {
            chosen = element(resolution_values, selection.resolution_index);
        }
        // A missing choice is refused as well: no entry for type 1, or an index outside the table,
        // throws just as 1280x720 would.
        if (!chosen || *chosen != stream_resolution{640, 360})
            throw std::runtime_error(
                "Cannot start streaming: Embedded Decimation filter to be used only with resolution 640x360.");
        return;
    }
}

// ---- repair search -----------------------------------------------------------

void subdevice_model::sort_by_preference(std::vector<stream_profile>& list) const {
    // An index outside the list leaves `rate` empty. Every profile then takes the rate penalty, so
    // the order among them rests on format and resolution.
    const std::optional<int> rate = element(shared_rate_values, selection.shared_rate_index);
    std::optional<stream_resolution> single;
    std::vector<stream_resolution> per_type;
    if (selection.per_type_resolutions) {
        for (const auto& entry : resolutions_by_type) {
            auto it = selection.resolution_by_type.find(entry.first);
            per_type.push_back(it == selection.resolution_by_type.end() ? stream_resolution{0, 0} : it->second);
        }
    } else {
        single = element(resolution_values, selection.resolution_index);
    }
    // Counts the mismatches with the selection, from 0 for a full match to 3. A profile with the
    // chosen format and rate but another size scores 1 and comes ahead of one that matches only
    // the size, which scores 2.
    auto score = [&](const stream_profile& p) {
        int s = 0;
        std::optional<int> format;
        if (auto f = format_values_by_stream.find(p.unique_id()); f != format_values_by_stream.end())
            format = element(f->second, value_or(selection.format_index_by_stream, p.unique_id(), 0));
        if (!format || static_cast<int>(p.format()) != *format) ++s;
        if (!rate || p.fps() != *rate) ++s;
        if (const auto own = resolution_of(p)) {
            // In the per-type mode a size matches if it is chosen for any type, not only for the
            // profile's own.
            const bool match = selection.per_type_resolutions
                                   ? std::find(per_type.begin(), per_type.end(), *own) != per_type.end()
                                   : single && *own == *single;
            if (!match) ++s;
        }
        return s;
    };
    // Each score is worked out once up front. Scoring inside the comparison would repeat the
    // profile queries many times during the sort.
    std::vector<std::pair<int, stream_profile>> scored;
    scored.reserve(list.size());
    for (const stream_profile& p : list) scored.emplace_back(score(p), p);
    // The sort must be stable so that profiles with equal scores keep the order they had in the
    // list.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < list.size(); ++i) list[i] = scored[i].second;
}

namespace {

// One candidate of the repair search, with its resolution read once.
struct candidate {
    stream_profile profile;
    stream_resolution size;
};

using bucket_key = std::tuple<int, int, int, int>;  // width, height, rate, format

// Working data of one search. A bucket gathers candidates that agree on the key fields, at most
// one per stream; fields a search does not group by are set to 0. The buckets hold pointers into
// the caller's candidate vector, which must not grow or go away while they are in use.
struct search_state {
    std::map<bucket_key, std::vector<const candidate*>> buckets;
    std::vector<stream_profile> result;
    std::optional<stream_profile> fallback;
};

// Orders the profiles by stream id, so the result does not depend on the order in which the
// streams entered the bucket.
std::vector<stream_profile> by_uid(const std::vector<const candidate*>& bucket) {
    std::vector<stream_profile> r;
    for (const candidate* c : bucket) r.push_back(c->profile);
    std::stable_sort(r.begin(), r.end(),
                     [](const stream_profile& a, const stream_profile& b) { return a.unique_id() < b.unique_id(); });
    return r;
}

// Puts `c` into its bucket unless the bucket already holds its stream; true
// when it went in.
bool put(search_state& s, const bucket_key& key, const candidate& c) {
    // Because candidates arrive best first, the one already held is at least as close to the
    // selection as `c`, and it stays.
    auto& bucket = s.buckets[key];
    for (const candidate* held : bucket)
        if (held->profile.unique_id() == c.profile.unique_id()) return false;
    bucket.push_back(&c);
    return true;
}

}  // namespace

// Finds which setting differs from the last good selection, holds that one fixed and lets the
// others move until the enabled streams can run together. The profiles found are also written back
// into the selection. The result may hold fewer profiles than there are enabled streams, or none.
std::vector<stream_profile> subdevice_model::get_fallback_profiles() {
    if (!single_rate_list || resolution_values.empty()) return {};

    const int n = count_enabled(enabled_streams);
    const std::optional<int> rate = element(shared_rate_values, selection.shared_rate_index);
    std::optional<stream_resolution> single;
    std::vector<stream_resolution> per_type;
    if (selection.per_type_resolutions) {
        for (const auto& entry : resolutions_by_type) {
            // emplace keeps an existing choice and adds 0x0 for a type that has none. The sizes
            // end up in ascending order of stream type, which the per-type search below relies on.
            auto it = selection.resolution_by_type.emplace(entry.first, stream_resolution{0, 0}).first;
            per_type.push_back(it->second);
        }
    } else {
        single = element(resolution_values, selection.resolution_index);
    }

    // Sorting a copy leaves `profiles` in its own order, which same_profiles() compares when
    // checking the cached offers.
    std::vector<stream_profile> sorted = profiles;
    sort_by_preference(sorted);
    // Profiles without a resolution are dropped here and take no part in the repair. The vector
    // must be complete before the first search, since the buckets point into it.
    std::vector<candidate> candidates;
    for (const stream_profile& p : sorted)
        if (auto r = resolution_of(p)) candidates.push_back({p, *r});

    enum class change { type_resolutions, resolution, rate, format, streams, nothing };
    change what;
    // The order of these tests sets the priority when several settings differ: resolution, then
    // rate, then format, then the enabled streams. If both resolution and rate changed, the
    // resolution is held and the rate may move.
    if (selection.per_type_resolutions && selection.resolution_by_type != last_good_selection.resolution_by_type) {
        what = change::type_resolutions;
    } else if (!selection.per_type_resolutions && selection.resolution_index != last_good_selection.resolution_index) {
        what = change::resolution;
    } else if (selection.shared_rate_index != last_good_selection.shared_rate_index) {
        what = change::rate;
    } else if (selection.format_index_by_stream != last_good_selection.format_index_by_stream) {
        // With no stream enabled there is nothing to repair, so the new formats are accepted as
        // the last good selection. Otherwise the same difference would be found again on the next
        // call.
        if (n == 0) {
            last_good_selection = selection;
            return {};
        }
        what = change::format;
    } else if (enabled_streams == previous_enabled_streams) {
        // Neither a setting nor the set of enabled streams differs, so there is no change to hold
        // on to. The switch then searches nothing and the result is empty.
        what = change::nothing;
    } else {
        if (n == 0) return {};
        what = change::streams;
    }

    // Looks at the keys only, so a disabled stream counts as another stream too: {0: on, 1: off}
    // gives true for uid 0.
    auto has_other_streams = [&](int uid) {
        return std::any_of(enabled_streams.begin(), enabled_streams.end(),
                           [uid](const auto& e) { return e.first != uid; });
    };
    // The search of one case: offers the candidates in order until a bucket
    // holds a profile of every enabled stream.
    auto search = [&](search_state& s, auto condition, auto key) {
        for (const candidate& c : candidates) {
            if (!is_enabled(enabled_streams, c.profile.unique_id())) continue;
            if (!condition(c)) continue;
            const bucket_key k = key(c);
            const bool went_in = put(s, k, c);
            // Remembers the first suitable profile as a last resort, used when no bucket gives a
            // result. Later candidates do not replace it.
            if (!s.fallback && (!went_in || has_other_streams(c.profile.unique_id()))) s.fallback = c.profile;
            const auto& bucket = s.buckets[k];
            // Candidates come in order of preference, so the search stops at the first complete
            // bucket. The return keeps a later bucket from replacing it.
            if (static_cast<int>(bucket.size()) == n) {
                s.result = by_uid(bucket);
                return;
            }
            // Keeps the first bucket that lacks just one stream. Other incomplete buckets do not
            // replace it, but a complete one does.
            if (s.result.empty() && n > 1 && static_cast<int>(bucket.size()) == n - 1) s.result = by_uid(bucket);
        }
    };
    // Each key groups by what the streams must share but the condition leaves open. When the
    // resolution is held, for example, the rate is still free, so by_rate gathers the streams that
    // can run at a common rate.
    auto by_rate = [](const candidate& c) { return bucket_key{0, 0, c.profile.fps(), 0}; };
    auto by_size = [](const candidate& c) { return bucket_key{c.size.first, c.size.second, 0, 0}; };
    auto by_size_and_rate = [](const candidate& c) { return bucket_key{c.size.first, c.size.second, c.profile.fps(), 0}; };
    auto by_format = [](const candidate& c) { return bucket_key{0, 0, 0, static_cast<int>(c.profile.format())}; };
    auto rate_is_r = [&](const candidate& c) { return rate && c.profile.fps() == *rate; };
    auto size_is_chosen = [&](const candidate& c) {
        if (selection.per_type_resolutions)
            return std::find(per_type.begin(), per_type.end(), c.size) != per_type.end();
        return single && c.size == *single;
    };

    search_state s;
    switch (what) {
    case change::type_resolutions:
        search(s, [&](const candidate& c) {
            // per_type follows the ascending type order, so slot 0 belongs to type 1 when that
            // type is listed; all other types use slot 1. The bounds test covers a sensor with
            // fewer types.
            const size_t i = c.profile.stream_type() == 1 ? 0 : 1;
            return i < per_type.size() && c.size == per_type[i];
        }, by_rate);
        break;
    case change::resolution:
        // Say 848x480 is picked with 90 Hz selected, depth offers 90 and 30, and colour only 30.
        // Depth at 90 opens one bucket and is kept as the partial result; then the 30 Hz bucket
        // fills with both streams and wins.
        search(s, [&](const candidate& c) { return single && c.size == *single; }, by_rate);
        break;
    case change::rate:
        // The mirror case: the rate is held, and streams are gathered by the resolution they have
        // in common.
        search(s, rate_is_r, by_size);
        break;
    case change::format: {
        // Stays -1 when no enabled stream has a new format. No candidate then matches below and
        // the result is empty.
        int changed = -1;
        for (const auto& [uid, on] : enabled_streams) {
            if (!on) continue;
            auto now = selection.format_index_by_stream.find(uid);
            auto before = last_good_selection.format_index_by_stream.find(uid);
            // A stream without an earlier entry counts as changed. If several enabled streams
            // differ, the one with the highest uid is held, since the map runs in ascending order.
            const bool differs = before == last_good_selection.format_index_by_stream.end() ||
                                 (now != selection.format_index_by_stream.end() && now->second != before->second);
            if (differs) changed = uid;
        }
        std::optional<int> format;
        if (auto f = format_values_by_stream.find(changed); f != format_values_by_stream.end())
            format = element(f->second, value_or(selection.format_index_by_stream, changed, 0));
        std::vector<const candidate*> of_changed;
        for (const candidate& c : candidates) {
            if (c.profile.unique_id() != changed || !format || static_cast<int>(c.profile.format()) != *format) continue;
            // Seeds the buckets with the changed stream in its new format, before other streams
            // are offered. Each bucket the search fills therefore already contains the profile
            // that has to be kept.
            put(s, by_size_and_rate(c), c);
            of_changed.push_back(&c);
            // With one enabled stream the search below has nothing to offer, so this profile, the
            // closest one in the new format, becomes the whole result.
            if (!s.fallback) s.fallback = c.profile;
        }
        // Other streams join only where the changed stream can run at the same size and rate. Its
        // own profiles are skipped because they are already in the buckets.
        search(s, [&](const candidate& c) {
            if (c.profile.unique_id() == changed) return false;
            return std::any_of(of_changed.begin(), of_changed.end(), [&](const candidate* o) {
                return o->size == c.size && o->profile.fps() == c.profile.fps();
            });
        }, by_size_and_rate);
        break;
    }
    case change::streams:
        // First tries to add the stream without moving rate or resolution, grouping by format.
        search(s, [&](const candidate& c) { return rate_is_r(c) && size_is_chosen(c); }, by_format);
        // If that does not cover every enabled stream, a second search gives up the chosen rate
        // and size and accepts any pair the streams share. It starts from a fresh state, so the
        // partial result of the first is dropped.
        if (static_cast<int>(s.result.size()) < n) {
            search_state second;
            // Presets the closest profile of an enabled stream, so the second search has something
            // to offer even if no bucket comes near to full.
            for (const candidate& c : candidates)
                if (is_enabled(enabled_streams, c.profile.unique_id())) {
                    second.fallback = c.profile;
                    break;
                }
            search(second, [](const candidate&) { return true; }, by_size_and_rate);
            s = std::move(second);
        }
        break;
    case change::nothing:
        break;
    }

    std::vector<stream_profile> result = s.result;
    if (result.empty()) {
        // Nothing to offer: the selection stays as it is and the caller finds
        // no profile to start.
        if (!s.fallback) return {};
        // The last resort is one single profile, even when several streams are enabled.
        result.push_back(*s.fallback);
    }
    // The selection has to follow the repaired profiles, or the table would go on showing the
    // combination that could not be used.
    apply_profiles_to_selection(result);
    return result;
}

// ---- the selection table -------------------------------------------------------

int subdevice_model::resolution_text_index(const std::vector<std::string>& texts, const std::string& text) {
    const int i = index_of(texts, text);
    // Throwing here keeps -1 from reaching callers, which use the result directly as a list index.
    if (i < 0) throw std::runtime_error("Multiple Resolution Issue, please check the requested resolution");
    return i;
}

// Turns "1280x720" into {1280, 720}. Text without an 'x' gives 0x0, and atoi yields 0 for a part
// that does not start with a number, so bad input does not throw.
stream_resolution subdevice_model::parse_resolution_text(const std::string& text) {
    stream_resolution r{0, 0};
    const auto x = text.find('x');
    if (x == std::string::npos) return r;
    r.first = std::atoi(text.substr(0, x).c_str());
    r.second = std::atoi(text.substr(x + 1).c_str());
    return r;
}

void subdevice_model::streaming_tooltip() const {
    // IsItemHovered refers to the item drawn last, so this must be called straight after the label
    // or checkbox it explains.
    if (ImGui::IsItemHovered() && streaming && !resolution_change_while_streaming)
        show_tooltip("Can't modify while streaming");
}

namespace {

// A combo over `texts` as wide as the row allows, with an opaque white
// selection background.
bool combo(const std::string& id, int& index, const std::vector<std::string>& texts) {
    // The width and colour pushed here must be popped before returning, or they would carry over
    // to the widgets drawn next.
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - 25);
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(1, 1, 1, 1));
    const std::vector<const char*> items = to_c_string_list(texts);
    const bool changed = draw_combo_with_placeholder(id.c_str(), index, items.data(), static_cast<int>(items.size()));
    ImGui::PopStyleColor();
    ImGui::PopItemWidth();
    return changed;
}

// A combo over the offered entries of `texts`; `index` indexes the whole list.
bool offered_combo(const std::string& id, int& index, const std::vector<std::string>& texts,
                   const std::vector<int>& offered) {
    std::vector<std::string> shown;
    // `at` is a position in the shortened list and stays -1 when the current index is not offered.
    // With offered {0, 2, 3} and index 2, `at` is 1; picking the last entry makes it 2, and index
    // becomes 3.
    int at = -1;
    for (size_t k = 0; k < offered.size(); ++k) {
        shown.push_back(texts[static_cast<size_t>(offered[k])]);
        if (offered[k] == index) at = static_cast<int>(k);
    }
    if (!combo(id, at, shown)) return false;
    // Written only after a pick, so a current index that is not offered survives being drawn.
    index = offered[static_cast<size_t>(at)];
    return true;
}

// Of the indexes `candidates`, the one whose value is nearest `value`.
template <typename V, typename D>
int nearest(const std::vector<int>& candidates, const std::vector<V>& values, const V& value, D distance) {
    // Returns -1 when there are no candidates. On a tie the earlier one stays: for 60 with 30 and
    // 90 to choose from, both are 30 away and 30 is kept if it comes first.
    int best = -1;
    for (int c : candidates)
        if (best < 0 || distance(values[static_cast<size_t>(c)], value) < distance(values[static_cast<size_t>(best)], value))
            best = c;
    return best;
}

// The cast comes before the multiplication so that the product is computed in long long and not in
// int.
long long pixels(const stream_resolution& r) { return static_cast<long long>(r.first) * r.second; }

void selected_text(const std::vector<std::string>& texts, int index) {
    // An index outside the list draws nothing. The "%s" keeps a percent sign in the text from
    // being read as a format.
    if (index >= 0 && index < static_cast<int>(texts.size())) ImGui::Text("%s", texts[index].c_str());
}

}  // namespace

// Draws the whole table for one frame and reports whether a row returned true. Each row is called
// on the right of |=, which does not short-circuit, so an earlier change does not keep later rows
// from being drawn.
bool subdevice_model::draw_stream_selection(std::string& /*error_message*/) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 10);
    const float x0 = ImGui::GetCursorPosX();
    float font_size = 16;
    {
        // A failed extraction can overwrite the variable with 0, so the default has to be set
        // again and not just left from the initialisation.
        std::istringstream ss(config_file::instance().get("window.font_size").str());
        if (!(ss >> font_size)) font_size = 16;
    }
    const float x1 = font_size * 9;
    // ImGui hides label text after "##" but still uses it as the identity. The device and sensor
    // names keep the same row of two sensors apart.
    const std::string id = "##" + name_of(device) + name_of(*sensor);

    bool changed = false;
    if (selection.per_type_resolutions) {
        if (show_rate_selector) changed |= draw_shared_rate_row(id, x0, x1);
        if (!streaming) ImGui::Text("Available Streams:");
        changed |= draw_per_type_rows(id, x0, x1);
    } else {
        changed |= draw_resolution_row(id, x0, x1);
        if (show_rate_selector) changed |= draw_shared_rate_row(id, x0, x1);
        if (show_stream_selector) changed |= draw_stream_rows(id, x0, x1);
    }
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
    return changed;
}

bool subdevice_model::draw_resolution_row(const std::string& id, float x0, float x1) {
    if (resolution_texts.empty()) return false;
    bool changed = false;
    ImGui::Text("Resolution:");
    streaming_tooltip();
    ImGui::SameLine();
    ImGui::SetCursorPosX(x1);
    if (resolution_change_while_streaming || !streaming) {
        // The combo works on a copy, so the selection changes only once a pick is confirmed.
        int index = selection.resolution_index;
        if (offered_combo(id + " resolution", index, resolution_texts, offered_resolutions())) {
            options_stale = true;
            selection.resolution_index = index;
            changed = true;
            // A rate the new resolution does not stream at moves to the nearest one it does.
            const int rate = selection.shared_rate_index;
            // The offered resolutions fit with some rate, perhaps not the current one. The range
            // is checked first because the current rate value is read below.
            if (single_rate_list && rate >= 0 && rate < static_cast<int>(shared_rate_values.size()) &&
                !selection_fits(index, rate)) {
                std::vector<int> fitting;
                for (int f = 0; f < static_cast<int>(shared_rate_values.size()); ++f)
                    if (selection_fits(index, f)) fitting.push_back(f);
                // If 90 was selected and the new resolution fits only 30 and 60, the rate moves to
                // 60. If nothing fits, nearest() gives -1 and the rate stays.
                const int moved = nearest(fitting, shared_rate_values, shared_rate_values[static_cast<size_t>(rate)],
                                          [](int a, int b) { return std::abs(a - b); });
                if (moved >= 0) selection.shared_rate_index = moved;
            }
        }
    } else {
        selected_text(resolution_texts, selection.resolution_index);
    }
    ImGui::SetCursorPosX(x0);
    return changed;
}

bool subdevice_model::draw_shared_rate_row(const std::string& id, float x0, float x1) {
    if (!single_rate_list) return false;
    bool changed = false;
    ImGui::Text("Frame Rate (FPS):");
    streaming_tooltip();
    ImGui::SameLine();
    ImGui::SetCursorPosX(x1);
    if (rate_change_while_streaming || !streaming) {
        // Here the combo writes straight into the selection, so the fit test below already sees
        // the new rate.
        changed = offered_combo(id + " fps", selection.shared_rate_index, shared_rate_texts, offered_rates());
        // A resolution that does not stream at the new rate moves to the nearest one that does.
        const int res = selection.resolution_index;
        // With per-type resolutions there is no single index to move, so the adjustment is
        // skipped.
        if (changed && !selection.per_type_resolutions && res >= 0 &&
            res < static_cast<int>(resolution_values.size()) && !selection_fits(res, selection.shared_rate_index)) {
            std::vector<int> fitting;
            for (int r = 0; r < static_cast<int>(resolution_values.size()); ++r)
                if (selection_fits(r, selection.shared_rate_index)) fitting.push_back(r);
            const int moved = nearest(fitting, resolution_values, resolution_values[static_cast<size_t>(res)],
                                      [](const stream_resolution& a, const stream_resolution& b) {
                                          // Distance is the difference in pixel count. From
                                          // 1280x720 (921600), 848x480 (407040) is 514560 away and
                                          // 1920x1080 (2073600) is 1152000 away, so 848x480 is
                                          // chosen.
                                          return std::llabs(pixels(a) - pixels(b));
                                      });
            if (moved >= 0) {
                selection.resolution_index = moved;
                options_stale = true;
            }
        }
    } else
        selected_text(shared_rate_texts, selection.shared_rate_index);
    ImGui::SetCursorPosX(x0);
    return changed;
}

// Draws one stream's checkbox and, if it is on, its format and possibly its rate. The result says
// that a checkbox was drawn, not that it was clicked, so it is true whenever the sensor is not
// streaming.
bool subdevice_model::draw_stream_row(const std::string& id, int uid, bool own_format_line, float x0, float x1) {
    const std::string& name = stream_names[uid];
    if (streaming) {
        if (!is_enabled(enabled_streams, uid)) return false;
        if (!single_rate_list) ImGui::Text("%s stream:", name.c_str());
        else ImGui::Text("%s", name.c_str());
    }
    bool drew_checkbox = false;
    if (!streaming) {
        // Copied before operator[] below, which can add an entry for this uid. The copy is the
        // state that get_fallback_profiles() compares with to notice that a stream was switched on
        // or off.
        const std::map<int, bool> before = enabled_streams;
        bool on = enabled_streams[uid];
        if (ImGui::Checkbox((name + "##" + std::to_string(uid)).c_str(), &on)) {
            previous_enabled_streams = before;
            enabled_streams[uid] = on;
        }
        streaming_tooltip();
        drew_checkbox = true;
    }
    if (enabled_streams[uid]) {
        if (own_format_line) {
            ImGui::SetCursorPosX(x0);
            ImGui::Text("Format:");
            streaming_tooltip();
        }
        ImGui::SameLine();
        ImGui::SetCursorPosX(x1);
        const auto& names = format_names_by_stream[uid];
        if (streaming) {
            // The fallback of -1 makes selected_text() draw nothing for a stream without a chosen
            // format.
            selected_text(names, value_or(selection.format_index_by_stream, uid, -1));
        } else {
            // The combo needs an int to write to, so operator[] is used here and a stream without
            // an entry starts at index 0. The uid in the label keeps the format combos of several
            // streams apart.
            combo(id + " " + std::to_string(uid) + " format", selection.format_index_by_stream[uid], names);
        }
        ImGui::SetCursorPosX(x0);
        // A per-stream rate appears only when there is no shared rate list; otherwise
        // draw_shared_rate_row() covers all streams with one combo.
        if (!single_rate_list && !rate_texts_by_stream[uid].empty()) {
            ImGui::Text("Frame Rate (FPS):");
            streaming_tooltip();
            ImGui::SameLine();
            ImGui::SetCursorPosX(x1);
            if (streaming)
                selected_text(rate_texts_by_stream[uid], value_or(selection.rate_index_by_stream, uid, -1));
            else
                combo(id + std::to_string(uid) + " fps", selection.rate_index_by_stream[uid], rate_texts_by_stream[uid]);
            ImGui::SetCursorPosX(x0);
        }
    }
    return drew_checkbox;
}

bool subdevice_model::draw_stream_rows(const std::string& id, float x0, float x1) {
    if (!streaming) ImGui::Text("Available Streams:");
    std::vector<int> uids;
    for (const auto& entry : format_names_by_stream)
        if (!entry.second.empty()) uids.push_back(entry.first);
    // Streams with their own rate get a labelled format line, since a rate line follows it; with a
    // shared rate the format sits beside the checkbox. The rows' results are not passed on.
    for (int uid : uids) draw_stream_row(id, uid, !single_rate_list, x0, x1);
    return false;
}

bool subdevice_model::draw_per_type_rows(const std::string& id, float x0, float x1) {
    bool changed = false;
    for (int type : {1, 3}) {
        changed |= draw_type_resolution_row(id, type, x0, x1);
        // The stream rows follow the resolution row of their type, so each resolution stands
        // directly above the streams it applies to.
        if (show_stream_selector) changed |= draw_type_stream_rows(id, type, x0, x1);
    }
    return changed;
}

bool subdevice_model::draw_type_resolution_row(const std::string& id, int type, float x0, float x1) {
    auto list = resolutions_by_type.find(type);
    if (list == resolutions_by_type.end() || list->second.empty()) return false;
    // While streaming, the row is hidden for a type that is not running. A type without an entry
    // is created as false and hidden too.
    if (streaming && !streaming_by_type[type]) return false;
    std::vector<std::string> texts;
    for (const stream_resolution& r : list->second) texts.push_back(std::to_string(r.first) + "x" + std::to_string(r.second));
    // operator[] gives 0x0 for a type without a choice, and the lookup below throws when that text
    // is not listed. Each type with resolutions therefore needs a chosen one from its list before
    // the row is drawn.
    const stream_resolution current = selection.resolution_by_type[type];
    int index = resolution_text_index(texts, std::to_string(current.first) + "x" + std::to_string(current.second));
    bool changed = false;
    ImGui::Text("Resolution:");
    streaming_tooltip();
    ImGui::SameLine();
    ImGui::SetCursorPosX(x1);
    if (resolution_change_while_streaming || !streaming) {
        // The stream type's name is part of the identity, because this row is drawn once per type
        // under the same `id`.
        if (combo(id + " resolution for " + kv2_stream_to_string(static_cast<kv2_stream>(type)), index, texts)) {
            options_stale = true;
            selection.resolution_by_type[type] = parse_resolution_text(texts[index]);
            changed = true;
        }
    } else {
        selected_text(texts, index);
    }
    ImGui::SetCursorPosX(x0);
    return changed;
}

bool subdevice_model::draw_type_stream_rows(const std::string& id, int type, float x0, float x1) {
    bool drew = false;
    for (const auto& entry : format_names_by_stream) {
        if (entry.second.empty()) continue;
        // Streams are assigned by their first format name: one that starts with "Z16" belongs
        // under type 1, any other under the second row. A stream whose list holds Z16 in a later
        // place therefore goes to the second row.
        const bool is_z16 = entry.second.front() == "Z16";
        if ((type == 1) != is_z16) continue;
        drew |= draw_stream_row(id, entry.first, !single_rate_list, x0, x1);
    }
    return drew;
}

}  // namespace kv2
