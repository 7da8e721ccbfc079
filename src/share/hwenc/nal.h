// Reading H.264 Annex-B access units: which NAL unit types they hold, whether one is a key frame,
// and the parameter sets a decoder needs before a key frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorl::hwenc {

inline constexpr std::uint8_t nal_slice = 1;  // slice of a non-IDR picture
inline constexpr std::uint8_t nal_idr = 5;    // slice of an IDR picture
inline constexpr std::uint8_t nal_sps = 7;    // sequence parameter set
inline constexpr std::uint8_t nal_pps = 8;    // picture parameter set

// True when the bytes hold an Annex-B start code (00 00 01 or 00 00 00 01) followed by a NAL
// unit header whose type (low five bits) is `type`. A start code whose header byte would lie past
// the end is no match.
bool has_nal_type(std::span<const std::uint8_t> bytes, std::uint8_t type);

// A key frame holds an IDR slice; a unit the encoder marked as a clean point is one too unless it
// holds a non-IDR slice.
bool is_key_unit(std::span<const std::uint8_t> bytes, bool clean_point);

// The sequence and picture parameter sets of the bytes, each behind a 4-byte start code, in the
// order they come; empty when there are none.
std::vector<std::uint8_t> parameter_sets(std::span<const std::uint8_t> bytes);

}  // namespace quorl::hwenc
