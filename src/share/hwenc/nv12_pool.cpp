/*
 * Builds the NV12 input pool one frame at a time. next_pool_frame appends one black frame per call
 * until pool_frames exist, and make_nv12_pool repeats it until it reports the pool full or returns
 * its first error.
 */
#include "share/hwenc/nv12_pool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace quorl::hwenc {

namespace {

Error errno_error(int code) {
    char hex[16];
    // The errno value appears as eight hex digits after the system message.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return fail(std::string(std::strerror(code)) + " (" + hex + ")");
}

}  // namespace

Result<bool> next_pool_frame(Nv12Pool& pool, std::uint32_t width, std::uint32_t height) {
    // Fullness is checked before the size, so a full pool answers false even for an invalid size.
    if (pool.size() >= pool_frames) return false;
    if (width == 0 || height == 0 || width % 2 || height % 2) return errno_error(EINVAL);
    try {
        Nv12Frame frame;
        frame.width = width;
        frame.height = height;
        // Luma 16 and chroma 128 give the black the frames start with.
        frame.y.assign(static_cast<std::size_t>(width) * height, 16);
        frame.uv.assign(static_cast<std::size_t>(width) * (height / 2), 128);
        pool.push_back(std::move(frame));
    } catch (const std::bad_alloc&) {
        return errno_error(ENOMEM);
    }
    return true;
}

Result<Nv12Pool> make_nv12_pool(std::uint32_t width, std::uint32_t height) {
    Nv12Pool pool;
    pool.reserve(pool_frames);
    for (;;) {
        Result<bool> made = next_pool_frame(pool, width, height);
        if (!made) return std::move(made).take_error();
        if (!*made) return pool;
    }
}

}  // namespace quorl::hwenc
