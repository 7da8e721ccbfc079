#include "share/hwenc/nal.h"

namespace quorl::hwenc {

namespace {

// Position of the header byte of the start code at i (3- or 4-byte form), or 0 when none is there.
std::size_t header_after_start_code(std::span<const std::uint8_t> b, std::size_t i) {
    if (b[i] != 0 || b[i + 1] != 0) return 0;
    if (b[i + 2] == 1) return i + 3;
    if (b[i + 2] == 0 && b[i + 3] == 1) return i + 4;
    return 0;
}

template <class F>
void for_each_nal(std::span<const std::uint8_t> b, F&& on_header) {
    if (b.size() < 4) return;
    std::size_t i = 0;
    while (i + 3 < b.size()) {
        const std::size_t header = header_after_start_code(b, i);
        if (header == 0) {
            ++i;
            continue;
        }
        if (header < b.size() && !on_header(header)) return;
        i = header;
    }
}

}  // namespace

bool has_nal_type(std::span<const std::uint8_t> bytes, std::uint8_t type) {
    bool found = false;
    for_each_nal(bytes, [&](std::size_t header) {
        found = (bytes[header] & 0x1F) == type;
        return !found;
    });
    return found;
}

bool is_key_unit(std::span<const std::uint8_t> bytes, bool clean_point) {
    if (has_nal_type(bytes, nal_idr)) return true;
    return clean_point && !has_nal_type(bytes, nal_slice);
}

std::vector<std::uint8_t> parameter_sets(std::span<const std::uint8_t> bytes) {
    // Each NAL unit runs from its header to the next start code (or the end).
    std::vector<std::size_t> headers;
    for_each_nal(bytes, [&](std::size_t header) {
        headers.push_back(header);
        return true;
    });
    std::vector<std::uint8_t> sets;
    for (std::size_t n = 0; n < headers.size(); ++n) {
        const std::uint8_t type = bytes[headers[n]] & 0x1F;
        if (type != nal_sps && type != nal_pps) continue;
        std::size_t end = bytes.size();
        if (n + 1 < headers.size()) {
            end = headers[n + 1] - 3;
            // A 4-byte start code's leading zero belongs to the next unit, as do trailing zeros.
            while (end > headers[n] + 1 && bytes[end - 1] == 0) --end;
        }
        static constexpr std::uint8_t start_code[] = {0, 0, 0, 1};
        sets.insert(sets.end(), std::begin(start_code), std::end(start_code));
        sets.insert(sets.end(), bytes.begin() + static_cast<std::ptrdiff_t>(headers[n]),
                    bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return sets;
}

}  // namespace quorl::hwenc
