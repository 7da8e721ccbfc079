#include <gtest/gtest.h>

#include "platform/shell/download_policy.h"

namespace quorl::shell {
namespace {

bool service(std::string_view url) { return url.substr(0, 21) == "https://chat.example/"; }

TEST(DownloadRule, OnlyDocumentsOfTheServiceMaySaveFiles) {
    using V = DownloadVerdict;
    struct Case {
        const char* url;
        const char* referer;  // null: the request has none
        V verdict;
    } cases[] = {
        // Started by the service's page, wherever the file lives.
        {"https://chat.example/files/report.pdf", "https://chat.example/channels/1", V::ask_where_to_save},
        {"https://cdn.example/a/report.pdf", "https://chat.example/", V::ask_where_to_save},
        {"blob:https://chat.example/4f1e-77", nullptr, V::ask_where_to_save},
        // Started by any other page: a frame inside the service's page, another site, the start page.
        {"https://chat.example/files/report.pdf", "https://ads.example/frame.html", V::refuse},
        {"https://ads.example/payload.exe", "https://ads.example/", V::refuse},
        {"https://chat.example/files/report.pdf", "quorl://localhost/index.html", V::refuse},
        {"blob:https://ads.example/4f1e-77", "https://chat.example/", V::refuse},
        {"blob:null/4f1e-77", "https://chat.example/", V::refuse},
        // Nothing tells who started it.
        {"https://chat.example/files/report.pdf", nullptr, V::refuse},
        {"data:text/plain,hello", nullptr, V::refuse},
        {"data:text/plain,hello", "https://chat.example/", V::ask_where_to_save},
        {"https://chat.example/files/report.pdf", "", V::refuse},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> referer;
        if (c.referer) referer = c.referer;
        EXPECT_EQ(judge_download(download_requester(c.url, referer), service), c.verdict)
            << c.url << " from " << (c.referer ? c.referer : "(no referrer)");
    }
}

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
