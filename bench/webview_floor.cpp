// The engine's own floor for the memory figure: a bare GTK window with one
// WebKit view, no wxWidgets, no host, no notes, with the engine settings the
// program uses. window_bench.py measures it beside the program, so the
// program's figure can be read against what the engine costs by itself.
// With --spelling the view checks spelling as the program does by default
// (Russian and English at once) in a text field holding a few lines of a
// note, with the focus in it: the floor of a view that does the program's
// work, dictionaries included.
// Usage: webview_floor [--spelling] [URL]   (about:blank by default); prints "loaded".
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

// A few lines of a note, a word misspelt in each language, in the one
// element a notes page must have: a text field that holds the focus.
constexpr const char* SPELLING_PAGE =
    "<!DOCTYPE html><html lang=\"ru\"><meta charset=\"utf-8\"><body style=\"margin:0\">"
    "<textarea autofocus style=\"width:100%;height:600px\">Встреча завтра в десять, обсудить праект и отчёт.\n"
    "Список покупок: хлеб, молоко, яблоки.\nCall the office about the meeting tomorow.\n</textarea>"
    "<script>document.querySelector('textarea').focus()</script></body></html>";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::puts("loaded");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    gtk_init(&argc, &argv);
    const bool spelling = argc > 1 && std::strcmp(argv[1], "--spelling") == 0;
    const char* uri = argc > (spelling ? 2 : 1) ? argv[spelling ? 2 : 1] : nullptr;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (spelling) {
        // As the program's web_engine.cpp sets it for "ru+en", its default.
        const gchar* languages[] = {"ru_RU", "en_US", nullptr};
        webkit_web_context_set_spell_checking_languages(context, languages);
        webkit_web_context_set_spell_checking_enabled(context, TRUE);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 680);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);

    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (spelling && !uri) webkit_web_view_load_html(view, SPELLING_PAGE, nullptr);
    else webkit_web_view_load_uri(view, uri ? uri : "about:blank");
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gtk_main();
    return 0;
}
