/*
 * Seals and opens byte blobs with AES-256-GCM under one 32-byte key that is kept hex-encoded in a
 * SecretStore. Both protect and unprotect get the key through fetch_key, which caches a key read
 * from the store for the life of the protector but does not cache a key it has just created, so
 * the next call reads the store again. Both build the same authenticated data, the blob header
 * (magic, description length, description) followed by the user binding, so a blob opens only with
 * the same header, user and key. system_data_protector hands out one process-wide protector over
 * the system store unless a test has installed another.
 */
#include "platform/secret/data_protection.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "core/text.h"

namespace quorl::secret {
namespace {

// Every blob starts with these four bytes; unprotect refuses anything else before it fetches a
// key.
constexpr std::string_view kMagic = "QDP1";
// The hex key is looked up and stored under this name; the label is only what a keyring manager
// shows.
constexpr std::string_view kKeyName = "data-protection-key";
constexpr std::string_view kKeyLabel = "Quorl data protection key";
// With these sizes the smallest valid blob has an empty description and empty data: 4 + 2 + 12 +
// 16 = 34 bytes.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// A key buffer that is wiped when it goes away.
struct Key {
    std::array<std::uint8_t, kKeySize> bytes{};
    Key() = default;
    // Copies are defaulted, and each copy wipes its own array when it is destroyed.
    Key(const Key&) = default;
    Key& operator=(const Key&) = default;
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Frees the cipher context on every early return in protect and unprotect.
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Each byte becomes two lowercase digits, high nibble first: 0xA7 gives "a7", so a 32-byte key
// becomes the 64 characters the tests check.
std::string to_hex(const std::uint8_t* data, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Accepts exactly 64 characters; each pair becomes hi * 16 + lo, so "a7" gives 10 * 16 + 7 = 167,
// and a negative digit value rejects the whole text.
std::optional<Key> key_from_hex(const std::string& text) {
    if (text.size() != kKeySize * 2) return std::nullopt;
    Key key;
    for (std::size_t i = 0; i < kKeySize; ++i) {
        int hi = hex_digit_value(text[2 * i]), lo = hex_digit_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

// The stored key; none when there is none or the store cannot answer (`absent` tells which).
std::optional<Key> stored_key(SecretStore& store, bool* absent) {
    auto found = store.lookup(kKeyName);
    // Cleared first so a failed lookup and an unreadable stored text both report "not absent",
    // which stops fetch_key from replacing the key.
    if (absent) *absent = false;
    if (!found) return std::nullopt;
    if (!found->has_value()) {
        if (absent) *absent = true;
        return std::nullopt;
    }
    std::string text = std::move(**found);
    auto key = key_from_hex(text);
    // The hex copy of the key is wiped whether or not it parsed.
    OPENSSL_cleanse(text.data(), text.size());
    return key;
}

// Creates and stores a fresh key, then reads it back, so that two processes racing to create it
// both end up using the one that stayed.
std::optional<Key> create_key(SecretStore& store) {
    Key fresh;
    if (RAND_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) != 1) return std::nullopt;
    std::string text = to_hex(fresh.bytes.data(), fresh.bytes.size());
    Status stored = store.store(kKeyName, kKeyLabel, text);
    // Wiped whether or not the store call succeeded.
    OPENSSL_cleanse(text.data(), text.size());
    if (!stored) return std::nullopt;
    // Even after a successful store, a failed read-back makes creation fail.
    return stored_key(store, nullptr);
}

// Atomic so that a test can install a protector while other threads call system_data_protector;
// nullptr selects the real one.
std::atomic<DataProtector*> g_test_protector{nullptr};

// Header bytes followed by the user text: header "QDP1", 0, 1, "d" plus "uid=1000" gives 7 + 8 =
// 15 bytes.
Bytes authenticated_data(std::span<const std::uint8_t> header, const std::string& user) {
    Bytes aad(header.begin(), header.end());
    aad.insert(aad.end(), user.begin(), user.end());
    return aad;
}

}  // namespace

// Uses the real user id, e.g. "uid=1000".
std::string current_user_binding() { return "uid=" + std::to_string(::getuid()); }

// Only a reference to the store is kept, so the store must outlive the protector.
DataProtector::DataProtector(SecretStore& store, std::string user) : store_(store), user_(std::move(user)) {}

DataProtector::~DataProtector() { OPENSSL_cleanse(key_.data(), key_.size()); }

bool DataProtector::fetch_key(bool create, KeyBytes& out) {
    // The lock is held across the store round trips, so callers of the same protector wait instead
    // of each reading or creating.
    std::lock_guard lock(key_mu_);
    if (!have_key_) {
        bool absent = false;
        std::optional<Key> found = stored_key(store_, &absent);
        if (!found) {
            // Unreachable, locked or damaged: never replace a key, and ask again next time.
            if (!create || !absent) return false;
            // Made here: not kept yet, so the next call reads the keyring again and picks up a key
            // that another process stored at the same moment.
            std::optional<Key> made = create_key(store_);
            if (!made) return false;
            out = made->bytes;
            return true;
        }
        // Cached only when the key came from the store; from here on the store is never asked
        // again.
        key_ = found->bytes;
        have_key_ = true;
    }
    // Copied out under the lock; callers hold their copy in a Key so that it is wiped on return.
    out = key_;
    return true;
}

std::optional<Bytes> DataProtector::protect(std::span<const std::uint8_t> data, std::string_view description) {
    // The length goes into two bytes, so at most 65535 description bytes fit.
    if (description.size() > 0xFFFF) return std::nullopt;
    Key key;
    // Creation allowed: an empty store gets a fresh key, but an unreachable store or a damaged key
    // fails.
    if (!fetch_key(true, key.bytes)) return std::nullopt;

    Bytes blob(kMagic.begin(), kMagic.end());
    // Big-endian: a 300-byte description is written as 0x01, 0x2C.
    blob.push_back(static_cast<std::uint8_t>(description.size() >> 8));
    blob.push_back(static_cast<std::uint8_t>(description.size() & 0xFF));
    blob.insert(blob.end(), description.begin(), description.end());
    // For "Quorl session" (13 bytes) the header is 4 + 2 + 13 = 19 bytes.
    const std::size_t header_size = blob.size();
    blob.resize(header_size + kNonceSize);
    // Points into blob; it is used only by EncryptInit, before the resize below can move the
    // buffer.
    std::uint8_t* nonce = blob.data() + header_size;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return std::nullopt;
    Bytes aad = authenticated_data(std::span(blob.data(), header_size), user_);

    CipherPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1)
        return std::nullopt;
    int len = 0;
    // The authenticated data goes in with no output buffer, so it is authenticated but never
    // stored encrypted.
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    const std::size_t body = blob.size();
    // Room for ciphertext (same length as data) plus the tag after header and nonce.
    blob.resize(body + data.size() + kTagSize);
    if (!data.empty() &&
        EVP_EncryptUpdate(ctx.get(), blob.data() + body, &len, data.data(), static_cast<int>(data.size())) != 1)
        return std::nullopt;
    int tail = 0;
    // GCM writes nothing here; the tag then fills the last 16 bytes reserved above.
    if (EVP_EncryptFinal_ex(ctx.get(), blob.data() + body + data.size(), &tail) != 1) return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            blob.data() + body + data.size()) != 1)
        return std::nullopt;
    // The blob is header, nonce, ciphertext and tag: 19 + 12 + n + 16 bytes for the example above.
    return blob;
}

std::optional<Bytes> DataProtector::unprotect(std::span<const std::uint8_t> blob) {
    if (blob.size() < kMagic.size() + 2 + kNonceSize + kTagSize) return std::nullopt;
    if (std::memcmp(blob.data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
    // Bytes 4 and 5 hold the big-endian description length written by protect.
    const std::size_t desc_len = (std::size_t(blob[4]) << 8) | blob[5];
    const std::size_t header_size = kMagic.size() + 2 + desc_len;
    // Rejects a length field that runs past the blob, so cipher_size below cannot underflow.
    if (blob.size() < header_size + kNonceSize + kTagSize) return std::nullopt;
    const std::uint8_t* nonce = blob.data() + header_size;
    const std::uint8_t* cipher = nonce + kNonceSize;
    // A 60-byte blob with a 13-byte description leaves 60 - 19 - 12 - 16 = 13 ciphertext bytes.
    const std::size_t cipher_size = blob.size() - header_size - kNonceSize - kTagSize;
    const std::uint8_t* tag = cipher + cipher_size;

    Key key;
    // No creation here: a store without a key opens nothing and is left unchanged.
    if (!fetch_key(false, key.bytes)) return std::nullopt;
    // Rebuilt from the blob's own header and this protector's user, so another user's binding
    // fails the tag check.
    Bytes aad = authenticated_data(blob.first(header_size), user_);

    CipherPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1)
        return std::nullopt;
    int len = 0;
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    Bytes plain(cipher_size);
    if (cipher_size > 0 &&
        EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipher, static_cast<int>(cipher_size)) != 1)
        return std::nullopt;
    // The expected tag must be set before Final; the const_cast only satisfies the ctrl signature.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            const_cast<std::uint8_t*>(tag)) != 1)
        return std::nullopt;
    int tail = 0;
    // Final fails when the tag does not match; the bytes decrypted so far are wiped before
    // returning none.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + cipher_size, &tail) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

DataProtector& system_data_protector() {
    // A test protector is checked on each call; otherwise a static protector is built on the first
    // call, bound to the current user.
    if (DataProtector* p = g_test_protector.load()) return *p;
    static DataProtector protector(system_secret_store());
    return protector;
}

void set_system_data_protector_for_testing(DataProtector* protector) { g_test_protector.store(protector); }

}  // namespace quorl::secret
