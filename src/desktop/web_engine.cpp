#include "web_engine.hpp"

#include "secret.hpp"

#include <openssl/crypto.h>

#include <cstring>
#include <filesystem>

#include <wx/webview.h>

#if defined(__WXGTK__)
// In the engine's module: header-only parts of the host's, nothing to link.
#include "message_file.hpp"

#include <webkit2/webkit2.h>
#else
#include "bridge.hpp"  // reply_script: linked into the program here
#if defined(__WXMSW__)
#include <WebView2.h>
#endif
#endif

namespace orvenda {

#ifdef __WXGTK__

namespace {

// The messages of the bridge's part in the page's process (page_extension.cpp).
constexpr const char* CALL_MESSAGE = "orvenda-call";
constexpr const char* REPLY_MESSAGE = "orvenda-reply";
constexpr const char* PAGE_READY_MESSAGE = "orvenda-page-ready";

// Keeps cut, copy, paste and the other editing entries; drops reload, back,
// forward, open-link and the like, which could lose unsaved edits.
gboolean keep_editing_entries(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
            case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
            case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
            case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
            case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
            case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
                break;
            default:
                webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    // Nothing left: show no menu at all rather than an empty one.
    return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void prepare_web_engine(const std::string& extensions_dir) {
    WebKitWebContext* context = webkit_web_context_get_default();
    // One local page, never browsed: no page cache, the smallest memory cache.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The bridge's part in the page's process (page_extension.cpp). Without
    // it the bridge works all the same, through the engine's script channels.
    std::error_code ignored;
    if (!extensions_dir.empty() && std::filesystem::is_directory(std::filesystem::path(extensions_dir), ignored))
        webkit_web_context_set_web_extensions_directory(context, extensions_dir.c_str());
}

void focus_view(wxWebView& view) {
    gtk_widget_grab_focus(GTK_WIDGET(view.GetNativeBackend()));
}

void tune_web_view(wxWebView& view) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    g_signal_connect(web_view, "context-menu", G_CALLBACK(keep_editing_entries), nullptr);
}

// The engine's own message and call APIs, not wxWebView's: wx turns every
// message into a wide string and back (about 100 ms for a 10,000-note save,
// measured), and its RunScriptAsync re-escapes the script with a regular
// expression and runs it through eval(), which the page's Content-Security-
// Policy forbids (a 10,000-note reply never arrived). When the bridge's part in
// the page's process is there, calls and replies come and go as bytes through
// it instead (see page_extension.cpp).
void listen_to_page(wxWebView& view, const std::string& channel, PageListener listener) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web_view);
    struct Receiver {
        WebKitWebView* view;
        PageListener listener;
        void deliver(std::string_view message) const {
            const char* uri = webkit_web_view_get_uri(view);
            listener(message, uri ? uri : "");
        }
    };
    auto* receiver = new Receiver{web_view, std::move(listener)};
    auto on_message = +[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;  // the bridge posts text only
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        static_cast<Receiver*>(data)->deliver(std::string_view(text ? text : "", size));
        // The message may carry the PIN and every note: these bytes are ours.
        if (text) OPENSSL_cleanse(const_cast<char*>(text), size);
        g_bytes_unref(bytes);
    };
    const std::string signal = "script-message-received::" + channel;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), receiver,
                          +[](gpointer data, GClosure*) { delete static_cast<Receiver*>(data); }, GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler(manager, channel.c_str());

    auto on_user_message = +[](WebKitWebView* web_view, WebKitUserMessage* message, gpointer data) -> gboolean {
        const char* name = webkit_user_message_get_name(message);
        if (std::strcmp(name, PAGE_READY_MESSAGE) == 0) {
            g_object_set_data(G_OBJECT(web_view), PAGE_READY_MESSAGE, GINT_TO_POINTER(1));
            return TRUE;
        }
        if (std::strcmp(name, CALL_MESSAGE) != 0) return FALSE;
        GBytes* call =
            message_text(webkit_user_message_get_parameters(message), webkit_user_message_get_fd_list(message));
        if (!call) return TRUE;
        gsize size = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(call, &size));
        static_cast<Receiver*>(data)->deliver(std::string_view(text ? text : "", size));
        g_bytes_unref(call);
        return TRUE;
    };
    g_signal_connect(web_view, "user-message-received", G_CALLBACK(on_user_message), receiver);
    // A new page process says anew whether replies may come its way.
    g_signal_connect(web_view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* web_view, WebKitWebProcessTerminationReason, gpointer) {
                         g_object_set_data(G_OBJECT(web_view), PAGE_READY_MESSAGE, nullptr);
                     }),
                     nullptr);

    // The page reaches the channel as window[channel], as with wxWebView's own handler.
    const std::string name = "\"" + channel + "\"";
    const std::string define = "window[" + name + "] = window.webkit.messageHandlers[" + name + "];";
    WebKitUserScript* script = webkit_user_script_new(define.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// The reply goes in as an argument, so the engine never reads it as script source.
void send_reply(wxWebView& view, std::string reply) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
    if (g_object_get_data(G_OBJECT(web_view), PAGE_READY_MESSAGE)) {
        // The reply's own buffer travels, and is wiped when it is let go.
        auto* owned = new std::string(std::move(reply));
        auto let_go = +[](gpointer data) {
            auto* text = static_cast<std::string*>(data);
            wipe(*text);
            delete text;
        };
        const MessageBody body = message_body(g_bytes_new_with_free_func(owned->data(), owned->size(), let_go, owned));
        webkit_web_view_send_message_to_page(
            web_view, webkit_user_message_new_with_fd_list(REPLY_MESSAGE, body.parameters, body.files), nullptr,
            nullptr, nullptr);
        if (body.files) g_object_unref(body.files);
        return;
    }
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    // GLib takes only well-formed UTF-8: the document is validated when read,
    // and error texts are repaired where the result record is made.
    g_variant_builder_add(&arguments, "{sv}", "reply", g_variant_new_string(reply.c_str()));
    wipe(reply);  // it may carry every note; GLib has its own copy
    static constexpr char BODY[] = "window.__orvendaReply(reply);";
    webkit_web_view_call_async_javascript_function(web_view, BODY, sizeof BODY - 1, g_variant_builder_end(&arguments),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string set_spell_checking(wxWebView& view, const std::string& lang) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
    WebKitWebContext* context = webkit_web_view_get_context(web_view);
    static std::string applied;
    if (lang == applied) return {};
    applied = lang;
    if (lang == "off") {
        webkit_web_context_set_spell_checking_enabled(context, FALSE);
        return "[Host] Spelling is not checked.";
    }
    // "ru", "en" or both ("ru+en"), as bilingual people write.
    const bool both = lang == "ru+en";
    const std::string wanted = both ? "ru_RU, en_US" : lang == "en" ? "en_US" : "ru_RU";
    const gchar* one[] = {lang == "en" ? "en_US" : "ru_RU", nullptr};
    const gchar* two[] = {"ru_RU", "en_US", nullptr};
    webkit_web_context_set_spell_checking_languages(context, both ? two : one);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    // The engine keeps only the languages it has a dictionary for.
    std::string found;
    if (const gchar* const* in_use = webkit_web_context_get_spell_checking_languages(context))
        for (; *in_use; ++in_use) found += (found.empty() ? "" : ", ") + std::string(*in_use);
    return found.empty() ? "[Host] No dictionary for " + wanted + ": spelling is not checked."
                         : "[Host] Spelling checked in " + found + ".";
}

void watch_file_drops(wxWebView& view, DropListener listener) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
    // A drag is known by its context, held here so that no later drag can have
    // the same one; the listener gets a number for it that never comes back.
    struct Watch {
        DropListener listener;
        GdkDragContext* context = nullptr;
        std::uint64_t serial = 0;
        std::uint64_t drag_of(GdkDragContext* drag) {
            if (drag != context) {
                if (context) g_object_unref(context);
                context = GDK_DRAG_CONTEXT(g_object_ref(drag));
                ++serial;
            }
            return serial;
        }
        ~Watch() {
            if (context) g_object_unref(context);
        }
    };
    auto* watch = new Watch{std::move(listener)};
    // Before the engine's own handlers, which they leave to do their work.
    auto on_data = +[](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer user) {
        std::vector<std::string> files;
        if (gchar** uris = gtk_selection_data_get_uris(data)) {
            for (gchar** uri = uris; *uri; ++uri) {
                if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                    files.emplace_back(path);
                    g_free(path);
                }
            }
            g_strfreev(uris);
        }
        auto* watch = static_cast<Watch*>(user);
        watch->listener.passed(watch->drag_of(context), std::move(files));  // none: this drag carries no files
    };
    auto on_drop = +[](GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer user) -> gboolean {
        auto* watch = static_cast<Watch*>(user);
        watch->listener.dropped(watch->drag_of(context));
        return FALSE;
    };
    g_signal_connect_data(web_view, "drag-data-received", G_CALLBACK(on_data), watch,
                          +[](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags{});
    g_signal_connect(web_view, "drag-drop", G_CALLBACK(on_drop), watch);
}

// The page's window.print() runs GTK's print dialog in a loop of its own
// until it is answered.
void cancel_print_dialog() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) g_object_ref(it->data);  // the list holds none
    for (GList* it = windows; it; it = it->next) {
        auto* window = static_cast<GtkWidget*>(it->data);
        if (GTK_IS_DIALOG(window) && std::strcmp(G_OBJECT_TYPE_NAME(window), "GtkPrintUnixDialog") == 0)
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    }
    g_list_free_full(windows, g_object_unref);
}

void count_keys_to_page(wxWebView& view, long long& count) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
    count = 0;
    // Modifier keys are left out on both sides: the toolkit may repeat them.
    auto on_key = +[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
        if (!event->is_modifier) ++*static_cast<long long*>(data);
        return FALSE;  // the view handles the key as usual
    };
    g_signal_connect(web_view, "key-press-event", G_CALLBACK(on_key), &count);
}

void run_in_page(wxWebView& view, const std::string& script) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
    webkit_web_view_call_async_javascript_function(web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// A page that has not answered the engine for this long is taken as hung for
// good: its process is ended, which reports it like a crash.
constexpr guint HUNG_PAGE_SECONDS = 15;

struct ProcessWatch {
    PageGoneListener listener;
    guint hang_timer = 0;
};

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it ran out of memory";
        default: return "it stopped answering";
    }
}

}  // namespace

void watch_page_process(wxWebView& view, PageGoneListener listener) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
    auto* watch = new ProcessWatch{std::move(listener)};
    auto on_terminated = +[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* watch = static_cast<ProcessWatch*>(data);
        if (watch->hang_timer) g_source_remove(watch->hang_timer);
        watch->hang_timer = 0;
        watch->listener(termination_reason(reason));
    };
    g_signal_connect_data(web_view, "web-process-terminated", G_CALLBACK(on_terminated), watch,
                          +[](gpointer data, GClosure*) {
                              auto* watch = static_cast<ProcessWatch*>(data);
                              if (watch->hang_timer) g_source_remove(watch->hang_timer);
                              delete watch;
                          },
                          GConnectFlags{});
    auto on_responsive = +[](WebKitWebView* web_view, GParamSpec*, gpointer data) {
        auto* watch = static_cast<ProcessWatch*>(data);
        if (webkit_web_view_get_is_web_process_responsive(web_view)) {
            if (watch->hang_timer) g_source_remove(watch->hang_timer);
            watch->hang_timer = 0;
            return;
        }
        if (watch->hang_timer) return;
        struct Hang {
            WebKitWebView* view;
            ProcessWatch* watch;
        };
        watch->hang_timer = g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, HUNG_PAGE_SECONDS,
            +[](gpointer data) -> gboolean {
                auto* hang = static_cast<Hang*>(data);
                hang->watch->hang_timer = 0;
                webkit_web_view_terminate_web_process(hang->view);
                return G_SOURCE_REMOVE;
            },
            new Hang{web_view, watch}, +[](gpointer data) { delete static_cast<Hang*>(data); });
    };
    g_signal_connect(web_view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), watch);
}

#elif defined(__WXMSW__)

namespace {

// On Windows a wxString holds UTF-16 and wc_str() is its own buffer.
void wipe_wide(wxString& text) {
    OPENSSL_cleanse(const_cast<wchar_t*>(text.wc_str()), text.length() * sizeof(wchar_t));
    text.clear();
}

}  // namespace

void prepare_web_engine(const std::string&) {}
void tune_web_view(wxWebView&) {}
void focus_view(wxWebView& view) { view.SetFocus(); }

// wxWebView's RunScriptAsync re-escapes the script with a regular expression
// and evaluates it with eval(), which is slow for a large reply and which the
// page's Content-Security-Policy forbids; the engine's own call does neither.
// The reply may carry every note: each copy made here is wiped once sent (the
// engine keeps its own).
void send_reply(wxWebView& view, std::string reply) {
    std::string text = reply_script(reply);
    wipe(reply);
    wxString script = wxString::FromUTF8(text);
    wipe(text);
    auto* core = static_cast<ICoreWebView2*>(view.GetNativeBackend());
    if (core) core->ExecuteScript(script.wc_str(), nullptr);
    else view.RunScriptAsync(script);
    wipe_wide(script);
}

void count_keys_to_page(wxWebView&, long long& count) { count = -1; }

std::string set_spell_checking(wxWebView&, const std::string&) { return {}; }
void cancel_print_dialog() {}
void watch_file_drops(wxWebView&, DropListener) {}  // WebView2 hands the page the files

void run_in_page(wxWebView& view, const std::string& script) {
    auto* core = static_cast<ICoreWebView2*>(view.GetNativeBackend());
    if (core) core->ExecuteScript(wxString::FromUTF8(script).wc_str(), nullptr);
    else view.RunScriptAsync(wxString::FromUTF8(script));
}

namespace {

// WebView2 reports a page process that crashed, was killed or stopped
// answering as one event; any other process it restarts by itself.
class ProcessFailedHandler : public ICoreWebView2ProcessFailedEventHandler {
public:
    explicit ProcessFailedHandler(PageGoneListener listener) : listener_(std::move(listener)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_ICoreWebView2ProcessFailedEventHandler) {
            *out = static_cast<ICoreWebView2ProcessFailedEventHandler*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) override {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) listener_("it crashed");
        else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) listener_("it stopped answering");
        else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) listener_("the engine ended");
        return S_OK;
    }

private:
    ULONG references_ = 1;
    PageGoneListener listener_;
};

}  // namespace

// The engine is made after the view, in the background: attach once it is there.
void watch_page_process(wxWebView& view, PageGoneListener listener) {
    auto attach = [&view](PageGoneListener listener) {
        auto* core = static_cast<ICoreWebView2*>(view.GetNativeBackend());
        if (!core) return;
        auto* handler = new ProcessFailedHandler(std::move(listener));
        EventRegistrationToken token{};
        core->add_ProcessFailed(handler, &token);
        handler->Release();  // the engine holds it from here on
    };
    if (view.GetNativeBackend()) {
        attach(std::move(listener));
        return;
    }
    view.Bind(wxEVT_WEBVIEW_CREATED, [attach, listener = std::move(listener)](wxWebViewEvent& event) {
        attach(listener);
        event.Skip();
    });
}

#else

void prepare_web_engine(const std::string&) {}
void tune_web_view(wxWebView&) {}
void focus_view(wxWebView& view) { view.SetFocus(); }
void send_reply(wxWebView& view, std::string reply) {
    std::string text = reply_script(reply);
    wipe(reply);
    view.RunScriptAsync(wxString::FromUTF8(text));
    wipe(text);
}
void count_keys_to_page(wxWebView&, long long& count) { count = -1; }
std::string set_spell_checking(wxWebView&, const std::string&) { return {}; }
void cancel_print_dialog() {}
void watch_file_drops(wxWebView&, DropListener) {}
void run_in_page(wxWebView& view, const std::string& script) { view.RunScriptAsync(wxString::FromUTF8(script)); }
void watch_page_process(wxWebView&, PageGoneListener) {}

#endif

#ifndef __WXGTK__

// wxWebView's own handler, which defines window[channel] in the page. The
// message may carry the PIN and every note: the copies made here are wiped.
void listen_to_page(wxWebView& view, const std::string& channel, PageListener listener) {
    view.AddScriptMessageHandler(wxString::FromUTF8(channel));
    view.Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [listener = std::move(listener)](wxWebViewEvent& event) {
        // The event's own text, not the copy wxCommandEvent::GetString() makes.
        const wxString& text = static_cast<const wxEventBasicPayloadMixin&>(event).GetString();
        const wxScopedCharBuffer message = text.utf8_str();
        const wxScopedCharBuffer url = event.GetURL().utf8_str();
        listener(std::string_view(message.data(), message.length()), std::string_view(url.data(), url.length()));
        OPENSSL_cleanse(const_cast<char*>(message.data()), message.length());
        OPENSSL_cleanse(const_cast<wchar_t*>(text.wc_str()), text.length() * sizeof(wchar_t));
    });
}

#endif

}  // namespace orvenda
