/*
 * Parses VDF text in one pass. Lexer turns the text into string, open, close, end or error tokens,
 * skipping whitespace, // comments and [...] conditions. parse_block recursively pairs each key
 * token with the string or block that follows it. Any unexpected token makes parse_vdf return
 * none, so callers get a whole tree or nothing. The VdfNode lookups scan entries in order with
 * ASCII case ignored, so the first of repeated keys wins.
 */
#include "platform/steam/vdf.h"

#include "core/text.h"

namespace quorl::steam {
namespace {

// The top-level block is depth 0, so at most 64 nested blocks below it are accepted.
constexpr int kMaxDepth = 64;

enum class Tok { string, open, close, end, error };

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // The next token; for Tok::string its text is in `text`. Conditions ([...]) are skipped.
    Tok next(std::string& text) {
        for (;;) {
            skip_space_and_comments();
            if (i_ >= s_.size()) return Tok::end;
            char c = s_[i_];
            if (c == '[') {
                // A condition runs to the first ']', with no nesting or escapes; if there is no
                // ']' at all, that is an error.
                auto close = s_.find(']', i_);
                if (close == std::string_view::npos) return Tok::error;
                i_ = close + 1;
                continue;
            }
            if (c == '{') { ++i_; return Tok::open; }
            if (c == '}') { ++i_; return Tok::close; }
            if (c == '"') return quoted(text);
            // A bare token runs until whitespace or one of { } " [, so a '//' inside it does not
            // start a comment. It is never empty, because its first character is none of those.
            return bare(text);
        }
    }

private:
    void skip_space_and_comments() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                // A comment with no newline after it runs to the end of the text.
                auto nl = s_.find('\n', i_);
                i_ = nl == std::string_view::npos ? s_.size() : nl + 1;
            } else {
                break;
            }
        }
    }

    Tok quoted(std::string& text) {
        text.clear();
        ++i_;  // opening quote
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') return Tok::string;
            if (c == '\\' && i_ < s_.size()) {
                char e = s_[i_];
                switch (e) {
                    case 'n': text.push_back('\n'); ++i_; continue;
                    case 't': text.push_back('\t'); ++i_; continue;
                    case '\\': text.push_back('\\'); ++i_; continue;
                    case '"': text.push_back('"'); ++i_; continue;
                    // The character after the backslash is not consumed, so the next pass adds it
                    // as an ordinary character: \q stays \q.
                    default: text.push_back('\\'); continue;
                }
            }
            text.push_back(c);
        }
        // Reaching the end without a closing quote, as in "a" "b, is an error.
        return Tok::error;  // unclosed
    }

    Tok bare(std::string& text) {
        text.clear();
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '{' || c == '}' ||
                c == '"' || c == '[')
                break;
            text.push_back(c);
            ++i_;
        }
        return Tok::string;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Reads entries until '}' (nested) or the end of the text (top level).
bool parse_block(Lexer& lex, VdfNode& node, int depth) {
    std::string key, value;
    for (;;) {
        Tok t = lex.next(key);
        // End of text is valid only at the top level; a nested block that is never closed fails
        // here.
        if (t == Tok::end) return depth == 0;
        // '}' only closes a nested block; at depth 0 it is a stray brace.
        if (t == Tok::close) return depth > 0;
        // An open brace where a key is expected, as in {{}}, fails here.
        if (t != Tok::string) return false;
        // The value is read by the same lexer, so a condition between the key and its value is
        // skipped as well.
        Tok v = lex.next(value);
        VdfEntry entry;
        entry.key = std::move(key);
        if (v == Tok::string) {
            entry.text = std::move(value);
        } else if (v == Tok::open) {
            // The limit is checked before the child block is allocated.
            if (depth + 1 > kMaxDepth) return false;
            entry.block = std::make_unique<VdfNode>();
            if (!parse_block(lex, *entry.block, depth + 1)) return false;
        } else {
            // End of text, '}' or an error right after a key means a key without a value.
            return false;
        }
        node.entries.push_back(std::move(entry));
        // key was moved from above; clearing it gives a known empty state before it is reused.
        key.clear();
    }
}

}  // namespace

const VdfEntry* VdfNode::find(std::string_view key) const {
    for (const auto& e : entries)
        if (ascii_iequals(e.key, key)) return &e;
    return nullptr;
}

const VdfNode* VdfNode::child(std::string_view key) const {
    const VdfEntry* e = find(key);
    // Only the first entry of the key is looked at, so if that one holds text, the result is null
    // even when a later entry of the same key is a block.
    return e && e->block ? e->block.get() : nullptr;
}

std::optional<std::string> VdfNode::text(std::string_view key) const {
    const VdfEntry* e = find(key);
    if (!e || !e->text) return std::nullopt;
    return e->text;
}

std::optional<VdfNode> parse_vdf(std::string_view text) {
    // A byte-order mark at the start is not part of the first key.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Lexer lex(text);
    VdfNode root;
    if (!parse_block(lex, root, 0)) return std::nullopt;
    return root;
}

}  // namespace quorl::steam
