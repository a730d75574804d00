#pragma once
#include <string>

namespace tsx {

// True when a dotted version text matches "4.X.X.X": the text and the
// pattern are split at their first three dots into four components, and a
// pattern component "X" matches anything while any other must be equal, as
// text (so "04" is not "4").
bool MatchVersionPattern(std::string version);
// The same against any pattern of four dotted components.
bool MatchVersionPattern(const std::string& version, const std::string& pattern);

}  // namespace tsx
