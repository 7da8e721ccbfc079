// Saves the large and the small record in turn until killed. Prints "ready" once both have
// been saved, so the killer knows the file exists.
#include <cstdio>

#include "crash_records.h"

int main() {
    using namespace quorl;
    const Settings records[2] = {settings_test::large_record(), settings_test::small_record()};
    for (unsigned long i = 0;; ++i) {
        Status s = save_settings(records[i % 2]);
        if (!s) {
            std::fprintf(stderr, "save failed: %s\n", s.error().c_str());
            return 2;
        }
        if (i == 1) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
