/*
 * Tests the update manifest parser and the version comparison from the outside. A manifest in
 * either its object form or its six-element array form must yield the same fields. Every defect
 * must yield one fixed error text, never a specific reason. The version cases fix how
 * version_parts splits a dotted string and how is_newer_version orders an offered version against
 * app_version().
 */
#include "connect/update/manifest.h"
#include "connect/update/version.h"

#include <gtest/gtest.h>

namespace quorl::update {
namespace {

// Its length matches a hex SHA-256, but here it is only an opaque value that must come back
// unchanged.
const std::string sha(64, 'a');

TEST(Manifest, ObjectAndArrayFormsReadTheSame) {
    // The object form carries an extra "published" key that must not stop the parse, and non-ASCII
    // notes that must survive as UTF-8.
    const auto object = parse_manifest(
        R"( {"version":"0.16.0","file":"setup.exe","sha256":")" + sha +
        R"(","size":42,"notes":"новое","sig":"c2ln","published":"2024-01-01"} )");
    // The array form is positional (version, file, sha256, size, notes, sig) and needs exactly six
    // elements, as the broken cases show.
    const auto array = parse_manifest(R"(["0.16.0","setup.exe",")" + sha + R"(",42,"новое","c2ln"])");
    for (const auto* m : {&object, &array}) {
        ASSERT_TRUE(m->ok()) << m->error();
        EXPECT_EQ((*m)->version, "0.16.0");
        EXPECT_EQ((*m)->file, "setup.exe");
        EXPECT_EQ((*m)->sha256, sha);
        EXPECT_EQ((*m)->size, 42u);
        EXPECT_EQ((*m)->notes, "новое");
        EXPECT_EQ((*m)->sig, "c2ln");
    }
    // Notes are optional in the object form and read as empty when absent; the digest "x" is
    // accepted here too.
    const auto no_notes = parse_manifest(R"({"version":"1","file":"a.exe","sha256":"x","size":0,"sig":"s"})");
    ASSERT_TRUE(no_notes.ok());
    EXPECT_EQ(no_notes->notes, "");
    // This is the largest std::uint64_t, so size spans the full unsigned 64-bit range; one more is
    // rejected below.
    const auto biggest = parse_manifest(R"({"version":"1","file":"a.exe","sha256":"x","size":18446744073709551615,"sig":"s"})");
    ASSERT_TRUE(biggest.ok());
    EXPECT_EQ(biggest->size, 18446744073709551615u);
}

TEST(Manifest, EveryDefectIsTheOneText) {
    const char* broken[] = {
        R"(["0.16.0","setup.exe","h",42,"notes"])",                  // five elements: no sig
        R"(["0.16.0","setup.exe","h",42,"notes","s","extra"])",      // seven elements
        R"({"version":"1","file":"a.exe","sha256":"x","size":1})",   // sig missing
        R"({"version":"1","version":"2","file":"a.exe","sha256":"x","size":1,"sig":"s"})",
        R"({"version":null,"file":"a.exe","sha256":"x","size":1,"sig":"s"})",
        R"({"version":"1","file":"a.exe","sha256":"x","size":1,"notes":null,"sig":"s"})",
        R"({"version":"1","file":"a.exe","sha256":"x","size":-1,"sig":"s"})",
        R"({"version":"1","file":"a.exe","sha256":"x","size":1.5,"sig":"s"})",
        R"({"version":"1","file":"a.exe","sha256":"x","size":18446744073709551616,"sig":"s"})",
        R"({"Version":"1","file":"a.exe","sha256":"x","size":1,"sig":"s"})",
        R"({"version":"1","file":"a.exe","sha256":"x","size":1,"sig":"s"} x)",
        R"("latest")",
        "",
    };
    // Counts, missing or duplicate keys, nulls, bad sizes, wrong case, trailing text, a bare
    // string and empty input all give one identical message.
    for (const char* text : broken) {
        const auto m = parse_manifest(text);
        ASSERT_FALSE(m.ok()) << text;
        EXPECT_EQ(m.error(), "манифест обновления повреждён") << text;
    }
}

TEST(Version, PartsAndOrder) {
    EXPECT_EQ(version_parts("0.15.0"), (std::vector<std::uint64_t>{0, 15, 0}));
    // Traced: "+1" reads as 1, while the empty part, "x", "-2" and the overflowing part each read
    // as 0, which gives five parts.
    EXPECT_EQ(version_parts("+1..x.-2.18446744073709551616"), (std::vector<std::uint64_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(version_parts(""), (std::vector<std::uint64_t>{0}));
    struct Case {
        const char* offered;
        bool newer;
    };
    // These expectations need an app version whose parts are 0, 15, 0. "x" counts as 0, and of two
    // versions where one is a prefix of the other, the longer is newer.
    for (const Case c : {Case{"0.15.0", false}, Case{"0.14.9", false}, Case{"0.15.x", false}, Case{"0.15.1", true},
                         Case{"0.16", true}, Case{"1", true}, Case{"0.15.0.0", true}, Case{"0.15", false},
                         Case{"0.15.18446744073709551615", true}})
        EXPECT_EQ(is_newer_version(c.offered, app_version()), c.newer) << c.offered;
}

}  // namespace
}  // namespace quorl::update
