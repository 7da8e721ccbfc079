/*
 * Tests the manifest signature: a manifest signed over signed_text must verify under the built-in
 * key, changes to unsigned fields must leave it valid, and any change to a signed field or to the
 * signature must make it fail. A different key, or a key text that does not decode, confirms
 * nothing.
 */
#include "connect/update/update_signature.h"

#include <gtest/gtest.h>

#include "connect/update/update_key.h"
#include "connect/update/testing/signing.h"

namespace quorl::update {
namespace {

// The sig is computed last, after the signed fields are set, because changing any of them
// afterwards would void it.
Manifest signed_manifest() {
    Manifest m;
    m.version = "0.16.0";
    m.file = "Quorl_0.16.0_x64-setup.exe";
    m.sha256 = std::string(64, 'c');
    m.size = 10;
    m.sig = testing::sign_with_update_key(signed_text(m));
    return m;
}

TEST(UpdateSignature, SignedTextIsFourLinesWithoutFinalLineFeed) {
    EXPECT_EQ(signed_text(signed_manifest()), "quorl-update\n0.16.0\nQuorl_0.16.0_x64-setup.exe\n" + std::string(64, 'c'));
}

TEST(UpdateSignature, HoldsOnlyForTheSignedFieldsUnderTheBuiltInKey) {
    const Manifest good = signed_manifest();
    EXPECT_TRUE(manifest_signature_holds(good, update_public_key()));

    Manifest notes_changed = good;  // notes and size are not signed
    notes_changed.notes = "другие заметки";
    notes_changed.size = 11;
    EXPECT_TRUE(manifest_signature_holds(notes_changed, update_public_key()));

    // Copies the good manifest, applies one change and returns true only when the signature then
    // fails.
    auto refused = [&](auto change) {
        Manifest m = good;
        change(m);
        return !manifest_signature_holds(m, update_public_key());
    };
    EXPECT_TRUE(refused([](Manifest& m) { m.version = "0.16.1"; }));
    EXPECT_TRUE(refused([](Manifest& m) { m.file = "other.exe"; }));
    EXPECT_TRUE(refused([](Manifest& m) { m.sha256[0] = 'd'; }));
    // This text fails Base64 decoding, so the check returns false before any verification runs.
    EXPECT_TRUE(refused([](Manifest& m) { m.sig = "not base64!"; }));
    EXPECT_TRUE(refused([](Manifest& m) { m.sig = m.sig.substr(4); }));  // 61 bytes
    EXPECT_TRUE(refused([](Manifest& m) { m.sig = ""; }));
    // Another key does not confirm it, and a broken key text confirms nothing.
    EXPECT_FALSE(manifest_signature_holds(good, "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="));
    EXPECT_FALSE(manifest_signature_holds(good, "6WIkVM3xGuKFHMxMdJ1hAm92CsHl5pAloNDW+o5EwSQ"));
}

}  // namespace
}  // namespace quorl::update
