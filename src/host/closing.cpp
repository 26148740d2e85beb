#include "closing.hpp"

#include "log.hpp"
#include "storage.hpp"

namespace orvenda {
namespace {

void flush(Api::Session session) {
    if (save_encrypted_store(session.current_pin, *session.current_payload, &session.verifier))
        log_line("[Host] Force save completed successfully.");
}

}  // namespace

void on_closing(Api& api) {
    const Api::Session session = api.session();
    if (!session.current_payload) return;
    log_line("[Host] Window closing. Force flushing " + std::to_string(session.current_payload->notes_count) +
             " notes to disk...");
    flush(session);
}

void on_page_lost(Api& api) {
    const Api::Session session = api.session();
    if (session.current_payload) {
        log_line("[Host] Force flushing " + std::to_string(session.current_payload->notes_count) + " notes to disk...");
        flush(session);
    }
    (void)api.lock();
}

}  // namespace orvenda
