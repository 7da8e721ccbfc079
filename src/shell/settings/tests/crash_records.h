// The two records that the save loop writes in turn: one large (hundreds of kilobytes, so a
// save takes long enough to be interrupted) and one small.
#pragma once

#include "shell/settings/settings.h"

namespace quorl::settings_test {

Settings large_record();
Settings small_record();

}  // namespace quorl::settings_test
