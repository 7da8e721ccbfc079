#include "platform/shell/private_folder.h"

#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/shell/internal.h"

namespace quorl::shell {
namespace fs = std::filesystem;

Status empty_private_folder(const fs::path& dir) {
    std::error_code ec;
    // Looked at without following a link: a link in the folder's place would lead the emptying
    // into whatever folder it names.
    const fs::file_status place = fs::symlink_status(dir, ec);
    if (fs::exists(place) && !fs::is_directory(place) && !fs::remove(dir, ec))
        return fail("cannot remove " + dir.string() + ": " + ec.message());
    if (auto made = make_private_dir(dir); !made) return made;

    // Listed before anything goes, so that the listing never sees the folder change under it.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return fail("cannot read the folder " + dir.string() + ": " + ec.message());
    Status result;
    for (const fs::path& entry : entries) {
        // remove_all takes a link as a file: it removes the link and leaves what it names.
        if (fs::remove_all(entry, ec) == static_cast<std::uintmax_t>(-1) && result)
            result = fail("cannot remove " + entry.string() + ": " + ec.message());
    }
    return result;
}

}  // namespace quorl::shell
