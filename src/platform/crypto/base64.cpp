/*
 * Encodes bytes as standard padded Base64 and decodes it back strictly. Encoding packs each group
 * of three bytes into a 24-bit number and emits four 6-bit symbols, then pads a tail of one or two
 * bytes. Decoding maps symbols through a reverse table built at compile time and rejects any text
 * that is not the one canonical form of its bytes.
 */
#include "platform/crypto/base64.h"

#include <array>

namespace quorl::crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, '=' and white space included, so one lookup both
// converts and validates.
constexpr std::array<int, 256> make_values() {
    std::array<int, 256> v{};
    for (auto& x : v) x = -1;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = i;
    return v;
}

constexpr auto kValues = make_values();

}  // namespace

std::string base64_encode(ByteView data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // For example, "Man" (0x4D 0x61 0x6E) gives n = 0x4D616E, whose 6-bit groups 19, 22, 5, 46
        // read "TWFu".
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = data.size() - i;
    // One leftover byte gives 8 bits: two symbols, the second with its low four bits zero,
    // followed by "==".
    if (rest == 1) {
        const std::uint32_t n = data[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    // Only the last two characters count as padding; an '=' anywhere earlier fails the alphabet
    // lookup below.
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // A last group with one '=' holds 3 symbols (2 bytes); one with two '=' holds 2 symbols (1
        // byte).
        const std::size_t symbols = last ? 4 - pad : 4;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int v = 0;
            if (k < symbols) {
                v = kValues[static_cast<unsigned char>(text[i + k])];
                if (v < 0) return std::nullopt;  // '=' in the middle lands here too
            }
            // Padded positions shift in zeros, so n always has 24 bits and the byte extraction
            // below is the same for every group.
            n = (n << 6) | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (symbols >= 3) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (symbols == 4) out.push_back(static_cast<std::uint8_t>(n));
        // The bits of the last symbol that fall beyond the final byte must be zero, so that every
        // byte sequence has exactly one accepted text.
        if (symbols == 2 && (n & 0xFFFF) != 0) return std::nullopt;
        // For example, "QQ==" gives n = 0x410000 and decodes to "A", while "QR==" leaves 0x1000 in
        // the low bits and is rejected.
        if (symbols == 3 && (n & 0xFF) != 0) return std::nullopt;
    }
    return out;
}

}  // namespace quorl::crypto
