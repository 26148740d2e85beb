#include "web_engine.hpp"

#include <wx/webview.h>

#if defined(__WXGTK__)
#include <webkit2/webkit2.h>
#elif defined(__WXMSW__)
#include <WebView2.h>
#endif

namespace orvenda {

#ifdef __WXGTK__

namespace {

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

void prepare_web_engine() {
    // One local page, never browsed: no page cache, the smallest memory cache.
    webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

void prepare_process_environment() {
    // A notes page needs no GPU compositing, which costs the web process about
    // 60 MB. Compositing off only works with the DMA-BUF renderer off too (the
    // web process dies otherwise), and that renderer has only this switch,
    // read as the toolkit starts. A value the user set wins.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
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

// wxWebView's RunScriptAsync re-escapes the script with a regular expression
// and evaluates it with eval(): a 10,000-note reply never arrived (measured),
// and the page's Content-Security-Policy forbids eval. The engine's own call
// runs the script as it is.
void run_page_script(wxWebView& view, const std::string& script) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
    webkit_web_view_evaluate_javascript(web_view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

#elif defined(__WXMSW__)

void prepare_process_environment() {}
void prepare_web_engine() {}
void tune_web_view(wxWebView&) {}

// wxWebView's RunScriptAsync re-escapes the script with a regular expression
// and evaluates it with eval(), which is slow for a large reply and which the
// page's Content-Security-Policy forbids; the engine's own call does neither.
void run_page_script(wxWebView& view, const std::string& script) {
    auto* core = static_cast<ICoreWebView2*>(view.GetNativeBackend());
    const wxString text = wxString::FromUTF8(script);
    if (!core) {
        view.RunScriptAsync(text);
        return;
    }
    core->ExecuteScript(text.wc_str(), nullptr);
}

#else

void prepare_process_environment() {}
void prepare_web_engine() {}
void tune_web_view(wxWebView&) {}
void run_page_script(wxWebView& view, const std::string& script) { view.RunScriptAsync(wxString::FromUTF8(script)); }

#endif

}  // namespace orvenda
