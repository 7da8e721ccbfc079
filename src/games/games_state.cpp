/*
 * Wakes detection through the set-once channel once it exists.
 */
#include "games/games_state.h"

namespace quorl::games {

void wake_detection(GamesCells& cells) {
    if (const WakeSender* s = cells.games_wake.get()) s->send();
}

}  // namespace quorl::games
