/*
 * Makes or checks the installer's unpack folder inside the update folder. mkdir with mode 0700
 * accepts an entry that already exists. lstat, which does not follow links, then requires a real
 * directory owned by the effective user with mode exactly 0700. Anything else is refused, with a
 * text naming the path.
 */
#include "connect/update/unpack_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "connect/update/update_files.h"

namespace quorl::update {

namespace fs = std::filesystem;

Result<fs::path> installer_unpack_dir() {
    const auto base = update_dir();
    if (!base) return fail("нет личной временной папки пользователя");
    create_private_dir(*base);
    const fs::path dir = *base / "unpack";
    struct stat st {};
    if ((::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) || ::lstat(dir.c_str(), &st) != 0)
        return fail("не удалось создать папку " + dir.string() + ": " + std::system_category().message(errno));
    if (S_ISLNK(st.st_mode)) return fail(dir.string() + " — символическая ссылка, а не папка");
    if (!S_ISDIR(st.st_mode)) return fail(dir.string() + " — не папка");
    if (st.st_uid != ::geteuid()) return fail("папка " + dir.string() + " принадлежит другому пользователю");
    // The check covers all twelve permission bits, so 0701 and 1700 are both refused; the text
    // prints them as four octal digits.
    if ((st.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return fail("у папки " + dir.string() + " права " + mode + " вместо 0700");
    }
    return dir;
}

}  // namespace quorl::update
