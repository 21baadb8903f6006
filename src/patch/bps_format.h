#pragma once

#include <cstdint>
#include <string_view>

namespace tavro::patch {

// A BPS patch's first bytes, and the kinds of its actions (an action's
// number's two low bits).
inline constexpr std::string_view kBpsHeader = "BPS1";
enum BpsAction : uint64_t { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

}  // namespace tavro::patch
