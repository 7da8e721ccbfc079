/*
 * Tests has_nal_type on both start-code forms and on cut-off or missing start codes. Tests
 * finish_unit's key decision and its use of the stored header on prepared NAL units. Tests
 * parameter_sets on a stream with mixed start codes and zero padding.
 */
#include "share/hwenc/nal.h"

#include <gtest/gtest.h>

#include "share/hwenc/hw_encoder.h"

namespace quorl::hwenc {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HasNalType, FindsTheTypeBehindAStartCode) {
    struct Case {
        Bytes bytes;
        std::uint8_t type;
        bool want;
    } cases[] = {
        {{0, 0, 1, 0x65}, 5, true},                // 3-byte start code, IDR slice
        {{0, 0, 0, 1, 0x67, 0x42}, 7, true},       // 4-byte start code, SPS
        {{0, 0, 0, 1, 0x67, 0x42}, 5, false},
        {{0, 0, 1}, 5, false},                     // three bytes only
        {{0, 0, 1}, 1, false},
        {{0, 0, 0, 1}, 1, false},                  // the header byte would lie past the end
        {{0xAA, 0, 0, 1}, 0, false},               // a start code at the very end
        {{0, 0, 1, 0x67, 0, 0, 1, 0x68, 0, 0, 0, 1, 0x65, 0x88}, 5, true},  // third unit
        {{0, 0, 1, 0x41, 0x9A}, 1, true},          // non-IDR slice (nal_ref_idc bits ignored)
        {{0x65, 0x65, 0x65, 0x65}, 5, false},      // no start code at all
        {{0, 0, 2, 0x65}, 5, false},
    };
    // Each failure prints the bytes and the type asked for.
    for (const Case& c : cases)
        EXPECT_EQ(has_nal_type(c.bytes, c.type), c.want) << ::testing::PrintToString(c.bytes) << " type " << int(c.type);
}

// Each unit sits behind a 4-byte start code. The low five bits of the header bytes give types 7,
// 8, 5, 1 and 6 for these five units.
const Bytes sps = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0xAC};
const Bytes pps = {0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80};
const Bytes idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
const Bytes slice = {0, 0, 0, 1, 0x41, 0x9A, 0x02};
const Bytes sei = {0, 0, 0, 1, 0x06, 0x05, 0x11};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(FinishUnit, MarksKeyFramesAndPutsTheHeaderInFront) {
    // Because sps and pps already use 4-byte start codes, their concatenation is exactly what
    // parameter_sets extracts from them.
    const Bytes known_header = cat({sps, pps});
    struct Case {
        const char* what;
        Bytes data;
        bool clean_point;
        Bytes header_before;
        bool key;
        Bytes data_after;
        Bytes header_after;
    } cases[] = {
        {"IDR with its parameter sets: unchanged, header learnt", cat({sps, pps, idr}), true, {}, true,
         cat({sps, pps, idr}), known_header},
        {"IDR without them: header in front", idr, false, known_header, true, cat({sps, pps, idr}), known_header},
        {"IDR without them, no header known: unchanged", idr, true, {}, true, idr, {}},
        {"clean point holding a non-IDR slice: delta", slice, true, known_header, false, slice, known_header},
        {"non-IDR slice not a clean point: delta", slice, false, known_header, false, slice, known_header},
        {"clean point without slices: key, header in front", sei, true, known_header, true, cat({sps, pps, sei}),
         known_header},
        {"delta carrying new parameter sets: header renewed", cat({sps, pps, slice}), false, {1, 2, 3}, false,
         cat({sps, pps, slice}), known_header},
    };
    for (Case& c : cases) {
        // The header is copied per case, since finish_unit rewrites it in place.
        Bytes header = c.header_before;
        // The timestamp 42 must come back unchanged whatever the unit holds.
        EncodedUnit unit = finish_unit(c.data, 42, c.clean_point, header);
        EXPECT_EQ(unit.key, c.key) << c.what;
        EXPECT_EQ(unit.data, c.data_after) << c.what;
        EXPECT_EQ(header, c.header_after) << c.what;
        EXPECT_EQ(unit.timestamp, 42u) << c.what;
    }
}

TEST(ParameterSets, TakesSpsAndPpsWithTheirStartCodes) {
    // 3-byte start codes and trailing zeros before the next start code are normalised.
    const Bytes mixed = {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0xAC, 0, 0, 0, 0, 1,
                         0x68, 0xEE, 0x3C, 0x80, 0, 0, 1, 0x65, 0x88};
    // The first unit, of type 9, is skipped. The SPS header sits at index 8, and its end starts at
    // 18 - 3 = 15. Zeros are trimmed down to 13, so the SPS is 67 64 00 28 AC, keeping its inner
    // zero. The PPS ends at 25 - 3 = 22 on a non-zero byte, so it needs no trimming. Both are
    // re-emitted behind 4-byte start codes.
    EXPECT_EQ(parameter_sets(mixed), cat({sps, pps}));
    // A unit holding only an IDR slice has no parameter sets.
    EXPECT_TRUE(parameter_sets(idr).empty());
}

}  // namespace
}  // namespace quorl::hwenc
