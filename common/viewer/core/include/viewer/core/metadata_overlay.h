// The frame metadata overlay of a stream view: the stream details rows, one
// row per metadata attribute of the last frame with its help text, and the
// texts that explain bit fields and safety states.
#pragma once

#include <kvwrap/kvwrap.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kv2 {

class stream_model;

struct details_row {
    std::string name;
    std::string value;
    std::string description;
};

// "\n" + meaning + " (" + bit + ")" for every set bit of the attribute's
// value in the view's snapshot, else "\n" + the no-bit text (or empty).
std::string make_bits_meaning_text(const stream_model& view, int attribute, const std::vector<std::string>& meanings,
                                   const std::string& no_bits);
bool shows_metadata_in_hex(int attribute);
std::string safety_state_text(int64_t value);
// The help texts every attribute row may carry.
std::map<int, std::string> general_metadata_descriptions();
// The attribute rows of the view's snapshot (after the details rows), for a
// device of `product_id` connected as `connection`.
std::vector<details_row> metadata_rows(const stream_model& view, const std::string& product_id,
                                       const std::string& connection);

}  // namespace kv2
