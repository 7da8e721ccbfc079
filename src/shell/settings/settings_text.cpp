// The settings file's text: two-blank indentation, one member or element per line, "[]" and "{}"
// for empty containers, no line break after the last brace. Strings escape only '"', '\' and
// control characters; everything else is written as UTF-8.
#include <cstdio>

#include "core/text.h"
#include "shell/settings/settings.h"

namespace quorl {
namespace {

using ojson = nlohmann::ordered_json;

std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Bytes that are not well-formed UTF-8 become U+FFFD: a file with them would not parse and every
// setting in it would be lost at the next load.
std::string valid_utf8(const std::string& s) {
    if (is_valid_utf8(s)) return s;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_length(static_cast<unsigned char>(s[i]));
        if (i + n <= s.size() && is_valid_utf8(std::string_view(s).substr(i, n))) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

void write_string(std::string& out, const std::string& raw) {
    out += '"';
    for (char ch : valid_utf8(raw)) {
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(ch));
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void write_value(std::string& out, const ojson& v, int depth) {
    switch (v.type()) {
        case ojson::value_t::null: out += "null"; return;
        case ojson::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case ojson::value_t::string: write_string(out, v.get_ref<const std::string&>()); return;
        case ojson::value_t::array:
        case ojson::value_t::object: {
            const bool object = v.is_object();
            if (v.empty()) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? "{\n" : "[\n";
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ",\n";
                first = false;
                indent(out, depth + 1);
                if (object) {
                    write_string(out, it.key());
                    out += ": ";
                }
                write_value(out, *it, depth + 1);
            }
            out += '\n';
            indent(out, depth);
            out += object ? '}' : ']';
            return;
        }
        default: out += v.dump(); return;  // numbers; the settings hold none today
    }
}

}  // namespace

std::string settings_file_text(const Settings& settings) {
    std::string out;
    write_value(out, encode(settings), 0);
    return out;
}

}  // namespace quorl
