// A Browser for unit tests: remembers every address it was asked to open.
#pragma once

#include <string>
#include <vector>

#include "platform/browser/browser.h"

namespace quorl::browser {

class FakeBrowser : public Browser {
public:
    void open(const std::string& url) override { opened.push_back(url); }

    std::vector<std::string> opened;
};

}  // namespace quorl::browser
