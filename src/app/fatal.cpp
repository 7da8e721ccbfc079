/*
 * Writes the text to standard error and ends with status 1; _Exit runs no exit handlers, so every
 * stream is flushed first.
 */
#include "app/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace quorl::app {

void fatal_stop(const std::string& text) {
    std::fprintf(stderr, "quorl: %s\n", text.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace quorl::app
