/*
 * Writes the session's document to disk when the window closes, when the page is lost, and when a
 * failed write is tried again. All three go through flush() and differ in what follows it.
 * on_closing ignores the result, while the other two let go of a document only after its write has
 * succeeded.
 */
#include "closing.hpp"

#include "log.hpp"
#include "storage.hpp"

namespace orvenda {
namespace {

// Needs a session with a document, as current_payload is dereferenced unchecked. retry_kept_notes
// relies on kept_from_lost_page for that.
bool flush(Api::Session session) {
    if (!save_encrypted_store(session.current_pin, *session.current_payload, &session.verifier)) return false;
    log_line("[Host] Force save completed successfully.");
    return true;
}

std::string notes_of(const Api::Session& session) { return std::to_string(session.current_payload->notes_count) + " notes"; }

}  // namespace

void on_closing(Api& api) {
    const Api::Session session = api.session();
    if (!session.current_payload) return;
    log_line("[Host] Window closing. Force flushing " + notes_of(session) + " to disk...");
    (void)flush(session);
}

bool on_page_lost(Api& api) {
    const Api::Session session = api.session();
    if (session.current_payload) {
        log_line("[Host] Force flushing " + notes_of(session) + " to disk...");
        // A failed write must return before the lock() below, which would forget the unwritten
        // document.
        if (!flush(session)) {
            api.keep_from_lost_page();
            log_line("[Host] Keeping the " + notes_of(session) +
                     " of the lost page until they are written: they open with their PIN, and the write is tried again.");
            return true;
        }
    }
    (void)api.lock();
    return false;
}

bool retry_kept_notes(Api& api) {
    const Api::Session session = api.session();
    if (!session.kept_from_lost_page) return false;
    if (!flush(session)) {
        log_line("[Host] Still keeping the " + notes_of(session) + " of the lost page: the write failed again.");
        return true;
    }
    log_line("[Host] Wrote the " + notes_of(session) + " kept since the page was lost.");
    api.forget_kept();
    return false;
}

}  // namespace orvenda
