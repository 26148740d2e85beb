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
// the closing flush would, and once it is on disk the session is forgotten,
// so that the page starts over at its start screen. A write that fails forgets
// nothing: the document, the only copy of the lost page's edits, is kept (see
// Api::keep_from_lost_page) for the next unlock, retry_kept_notes and the
// closing flush. Returns whether it is kept unwritten. Never throws.
bool on_page_lost(Api& api);

// While a document kept from a lost page waits unwritten: writes it again, and
// forgets the session once it is on disk. Returns whether it still waits.
// Never throws.
bool retry_kept_notes(Api& api);

}  // namespace orvenda
