/*
 * Tests the rule for who may save files. Each case is a URL, a load kind and an optional
 * initiator. The case passes through load_askers, then download_requesters, then judge_download,
 * and must end in either a save dialog or a refusal. The tables show that a frame's document
 * counts by its own URL, and also by its initiator when one is named. Any other load counts only
 * by its initiator, and a blob URL counts by the origin inside it. A second test checks the name
 * proposed for a file the page suggests.
 */
#include <gtest/gtest.h>

#include "platform/shell/download_policy.h"

namespace quorl::shell {
namespace {

// This is a case-sensitive prefix check on exactly 21 characters. For a shorter URL, substr(0, 21)
// returns the whole string, so the check fails without throwing.
bool service(std::string_view url) { return url.substr(0, 21) == "https://chat.example/"; }

TEST(DownloadRule, OnlyDocumentsOfTheServiceMaySaveFiles) {
    using V = DownloadVerdict;
    // A frame_document load can be allowed with no initiator when its own URL is the service's. An
    // `other` load without a service initiator is refused even for the service's own file.
    constexpr auto frame = LoadKind::frame_document, other = LoadKind::other;
    struct Case {
        const char* url;
        LoadKind kind;
        // A null pointer and "" differ here: null leaves the optional empty, and "" sets it to an
        // empty view. Both cases still expect a refusal.
        const char* initiator;  // null: the engine names none
        V verdict;
    } cases[] = {
        // Started by the service's page, wherever the file lives.
        {"https://chat.example/files/report.pdf", other, "https://chat.example/", V::ask_where_to_save},
        {"https://cdn.example/a/report.pdf", other, "https://chat.example/", V::ask_where_to_save},
        {"blob:https://chat.example/4f1e-77", other, nullptr, V::ask_where_to_save},
        {"https://chat.example/files/report.pdf", frame, "https://chat.example/", V::ask_where_to_save},
        {"https://CHAT.example/files/report.pdf", frame, "https://chat.example/", V::ask_where_to_save},
        // The program itself loads a page of the service.
        {"https://chat.example/files/report.pdf", frame, nullptr, V::ask_where_to_save},
        // A frame's document of another site: the service's page only put the frame there.
        {"https://ads.example/payload.exe", frame, "https://chat.example/", V::refuse},
        {"https://user@ads.example:8443/payload.exe", frame, "https://chat.example/", V::refuse},
        {"https://ads.example?file=payload.exe", frame, "https://chat.example/", V::refuse},
        {"https://chat.example@ads.example/payload.exe", frame, "https://chat.example/", V::refuse},
        {"https://ads.example/payload.exe", frame, nullptr, V::refuse},
        // A page of another site (in a frame of the service's page) sends its frame to the
        // service's file, or asks for it.
        {"https://chat.example/files/report.pdf", frame, "https://ads.example/", V::refuse},
        {"https://chat.example/files/report.pdf", other, "https://ads.example/", V::refuse},
        {"https://ads.example/payload.exe", other, "https://ads.example/", V::refuse},
        {"https://chat.example/files/report.pdf", other, "quorl://localhost/", V::refuse},
        {"blob:https://ads.example/4f1e-77", other, "https://chat.example/", V::refuse},
        {"blob:null/4f1e-77", other, "https://chat.example/", V::refuse},
        // Nothing tells who started it.
        {"https://chat.example/files/report.pdf", other, nullptr, V::refuse},
        {"https://chat.example/files/report.pdf", other, "", V::refuse},
        {"data:text/plain,hello", other, nullptr, V::refuse},
        {"data:text/plain,hello", frame, nullptr, V::refuse},
        {"data:text/plain,hello", frame, "https://chat.example/", V::refuse},
        {"DATA:application/octet-stream;base64,aGVsbG8=", other, "https://chat.example/", V::refuse},
    };
    // The optional is filled only for a non-null pointer, because building a string_view from a
    // null char pointer is undefined.
    for (const auto& c : cases) {
        std::optional<std::string_view> initiator;
        if (c.initiator) initiator = c.initiator;
        EXPECT_EQ(judge_download(download_requesters(c.url, load_askers(c.kind, c.url, initiator)), service), c.verdict)
            << c.url << (c.kind == frame ? " as a frame's document" : "") << " asked for by "
            << (c.initiator ? c.initiator : "(no initiator)");
    }
}

// The proposed name is the last component after either '/' or '\\'. For example, "../../.bashrc"
// gives ".bashrc". Newline and tab become '_'. When nothing usable is left, the name is
// "download": this covers "", ".." and a trailing slash.
TEST(DownloadRule, ProposedFileName) {
    struct Case {
        const char* suggested;
        const char* proposed;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"отчёт за март.pdf", "отчёт за март.pdf"},
        {"../../.bashrc", ".bashrc"},
        {"C:\\Users\\x\\evil.exe", "evil.exe"},
        {"a\nb\tc.txt", "a_b_c.txt"},
        {"", "download"},
        {"..", "download"},
        {"dir/", "download"},
    };
    for (const auto& c : cases) EXPECT_EQ(proposed_file_name(c.suggested), c.proposed) << c.suggested;
}

}  // namespace
}  // namespace quorl::shell
