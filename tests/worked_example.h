// The archive format's worked example, shared by the tests that read, write or
// restore it: one extended attribute and one extended class, whose optional
// attribute line is empty. Line ends are LF; DatText (tests/harness.h) gives
// the CR LF that scharch writes.
#pragma once

#include <string_view>

namespace testing_support {

inline constexpr std::string_view kWorkedExampleAttrLine = "Locker Code,35,3,1,32,3,2a0304";

inline constexpr std::string_view kWorkedExampleClassBlock =
    "Equipment Locker,2,0,\n"
    "Asset\n"
    "Site,Building\n"
    "Locker Code\n"
    "Locker Code\n"
    "\n";

inline constexpr std::string_view kWorkedExample =
    "[Attributes]\n"
    "Locker Code,35,3,1,32,3,2a0304\n"
    "[Classes]\n"
    "Equipment Locker,2,0,\n"
    "Asset\n"
    "Site,Building\n"
    "Locker Code\n"
    "Locker Code\n"
    "\n"
    "[EOF]\n";

}  // namespace testing_support
