// The part of the page bridge that runs inside the engine's page process (a
// WebKitGTK web process extension, loaded from the folder the host names).
//
// It carries the page's calls and the host's replies as bytes, as they are:
// through the engine's script channels a 10,000-note document is converted
// between the host's UTF-8 and the engine's strings on the host's main thread,
// several hundred milliseconds each way. Here that conversion happens in the
// page's process, once. It offers the page one function, and delivers to the
// page's reply function; the bridge's token and every check stay as they are.
//
//   page -> host: window.__orvendaSend(text) sends the user message
//                 "orvenda-call" with the text's UTF-8 bytes;
//   host -> page: the user message "orvenda-reply" (UTF-8 bytes) is
//                 handed to window.__orvendaReply(text);
//                 both carry their bytes as message_file.hpp says;
//   hello:        "orvenda-page-ready" tells the host, as each page starts,
//                 that replies may come this way.
#include "message_file.hpp"

#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr const char* CONTEXT_KEY = "orvenda-main-world";

// The main frame's script context, kept on the page as each document starts.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;  // frames get nothing
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* send = jsc_value_new_function(
        context, "__orvendaSend",
        G_CALLBACK(+[](JSCValue* text, gpointer page) {
            if (!jsc_value_is_string(text)) return;
            const orvenda::MessageBody call = orvenda::message_body(jsc_value_to_string_as_bytes(text));
            webkit_web_page_send_message_to_view(
                static_cast<WebKitWebPage*>(page),
                webkit_user_message_new_with_fd_list("orvenda-call", call.parameters, call.files), nullptr, nullptr,
                nullptr);
            if (call.files) g_object_unref(call.files);
        }),
        page, nullptr, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    jsc_context_set_value(context, "__orvendaSend", send);
    g_object_unref(send);
    g_object_set_data_full(G_OBJECT(page), CONTEXT_KEY, context, g_object_unref);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), "orvenda-reply") != 0) return FALSE;
    auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), CONTEXT_KEY));
    if (!context) return TRUE;
    // Bytes, not a GLib string: reading a string would check all of its UTF-8
    // once more before the engine's own conversion checks it again.
    GBytes* bytes =
        orvenda::message_text(webkit_user_message_get_parameters(message), webkit_user_message_get_fd_list(message));
    if (!bytes) return TRUE;
    JSCValue* reply = jsc_context_get_value(context, "__orvendaReply");
    if (jsc_value_is_function(reply)) {
        JSCValue* argument = jsc_value_new_string_from_bytes(context, bytes);
        JSCValue* result = jsc_value_function_call(reply, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
        g_object_unref(result);
        g_object_unref(argument);
    }
    g_object_unref(reply);
    g_bytes_unref(bytes);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("orvenda-page-ready", nullptr), nullptr,
                                         nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
