// The closing flush: as the window closes, the session's document is written
// once more under the session's PIN.
#pragma once

#include "api.hpp"

namespace orvenda {

// Does nothing when the session holds no document. Never throws; a failed save
// is logged by the store and the window closes all the same.
void on_closing(Api& api);

}  // namespace orvenda
