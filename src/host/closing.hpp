// The closing flush: as the window closes, the session's document is written
// once more under the session's PIN. The same write saves what can be saved
// when the page's process is lost.
#pragma once

#include "api.hpp"

namespace orvenda {

// Does nothing when the session holds no document. Never throws; a failed save
// is logged by the store and the window closes all the same.
void on_closing(Api& api);

// The page's process ended: the session's document is written once more, as
// the closing flush would, and the session is forgotten, so that the page
// starts over at its start screen. Never throws.
void on_page_lost(Api& api);

}  // namespace orvenda
