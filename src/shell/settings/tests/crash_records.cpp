/*
 * Builds the two records the crash test alternates: a large one with 4000 custom games and hidden
 * keys, and a small one. Each sets endpoint_last to its own value, so the two never compare equal.
 */
#include "crash_records.h"

namespace quorl::settings_test {

Settings large_record() {
    Settings s;
    s.close_to_tray = false;
    for (int i = 0; i < 4000; ++i) {
        std::string n = std::to_string(i);
        s.games.custom.push_back({"game-" + n + ".exe", "/games/" + n + "/cover.png", "Игра номер " + n});
        s.games.hidden.push_back("custom:" + n);
    }
    s.endpoint_last = "large";
    return s;
}

Settings small_record() {
    Settings s;
    s.light = true;
    s.endpoint_last = "small";
    return s;
}

}  // namespace quorl::settings_test
