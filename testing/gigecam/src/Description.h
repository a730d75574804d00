#pragma once
// The camera's built-in GenICam description (resources/gigecam.xml,
// compiled into the library).

namespace gigecam {

const char* BuiltInDescription();

}  // namespace gigecam
