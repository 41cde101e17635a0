#include "shell/platform/gtk/page_views.hpp"

#include <libsoup/soup.h>

#include <string>

#include "base/log.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/pages/pages.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/platform/gtk/guarded.hpp"
#include "shell/platform/gtk/workspace_chrome.hpp"
#include "shell/problem_page.hpp"

namespace dervalon::shell::gtk {
namespace {

// Set on a built-in page view while it loads its failure page, so that a
// failure of that load does not start another.
constexpr const char* showing_failure_key = "dervalon-showing-failure";
// Set on a remote page view to the address of the top document whose response
// it has just turned into a download.
constexpr const char* download_load_key = "dervalon-download-load";

void finish_with_error(WebKitURISchemeRequest* request, int code, const char* text) {
  GErrorHolder error;
  g_set_error_literal(error.out(), G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Serves the built-in pages on the private scheme. Only the built-in page
// context has the scheme, so every view that asks shows a built-in page.
void page_request_cb(WebKitURISchemeRequest* request, gpointer /*data*/) {
  guarded("page request", [&] {
    auto page = pages::serve_page(webkit_uri_scheme_request_get_path(request));
    if (!page) {
      finish_with_error(request, G_IO_ERROR_NOT_FOUND, page.error().c_str());
      return;
    }
    const GBytesPtr bytes(g_bytes_new(page->bytes.data(), page->bytes.size()));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(page->bytes.size())));
    const std::string content_type(page->content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    if (page->content_security_policy) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, std::string(pages::policy_header_name).c_str(),
                                  page->content_security_policy->c_str());
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  });
}

// The built-in pages never download anything.
void refuse_download_cb(WebKitWebContext* /*context*/, WebKitDownload* download,
                        gpointer /*data*/) {
  guarded("download", [&] {
    base::log_warning("download refused in a built-in page");
    webkit_download_cancel(download);
  });
}

// What the web view reports about a navigation. `target` keeps the address alive.
NavigationFacts action_facts(WebKitNavigationAction* action, bool new_window, std::string& target) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  target = uri != nullptr ? uri : "";
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  NavigationFacts facts;
  facts.new_window = new_window;
  facts.link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  facts.mouse_button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
  facts.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
  facts.shift = (modifiers & GDK_SHIFT_MASK) != 0;
  facts.alt = (modifiers & GDK_MOD1_MASK) != 0;
  facts.meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  facts.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  facts.redirect = webkit_navigation_action_is_redirect(action) != FALSE;
  facts.target = target;
  return facts;
}

NavigationFacts navigation_facts(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 std::string& target) {
  return action_facts(webkit_navigation_policy_decision_get_navigation_action(
                          WEBKIT_NAVIGATION_POLICY_DECISION(decision)),
                      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, target);
}

gboolean builtin_policy_cb(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer /*data*/) {
  gboolean handled = FALSE;
  guarded("navigation policy", [&] {
    NavigationFacts facts;
    std::string target;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // The address a response finally came from, after any redirect.
      WebKitURIResponse* response =
          webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      const char* uri = webkit_uri_response_get_uri(response);
      target = uri != nullptr ? uri : "";
      facts.target = target;
    } else {
      facts = navigation_facts(decision, type, target);
    }
    if (builtin_page_navigation(facts) != NavigationAction::follow) {
      base::log_warning("navigation refused in a built-in page: " + std::string(target));
      webkit_policy_decision_ignore(decision);
      handled = TRUE;
    }
  });
  return handled;
}

// The workspace policy of the window that shows `view`; none before the window's chrome
// is made, when the view decides nothing yet.
WorkspacePolicy* policy_of(WebKitWebView* view) {
  WorkspaceChrome* chrome = WorkspaceChrome::of(view);
  return chrome != nullptr ? &chrome->policy() : nullptr;
}

// What the response of a document, the top frame's or a frame's, says of itself
// and of whether the engine can show it.
ResponseFacts response_facts(WebKitResponsePolicyDecision* decision, std::string& address) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = webkit_uri_response_get_uri(response);
  address = uri != nullptr ? uri : "";
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return {
      .address = address,
      .home = {},
      .top_document =
          webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE,
      .status = static_cast<int>(webkit_uri_response_get_status_code(response)),
      .attachment = disposition != nullptr && is_attachment(disposition),
      .engine_shows = webkit_response_policy_decision_is_mime_type_supported(decision) != FALSE};
}

// A remote page view's navigations and responses, as its workspace policy decides.
gboolean remote_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer /*data*/) {
  gboolean handled = FALSE;
  guarded("navigation policy", [&] {
    WorkspacePolicy* policy = policy_of(view);
    if (policy == nullptr) {
      webkit_policy_decision_ignore(decision);
      handled = TRUE;
      return;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      std::string address;
      const ResponseFacts facts =
          response_facts(WEBKIT_RESPONSE_POLICY_DECISION(decision), address);
      handled = TRUE;
      switch (policy->response(facts)) {
        case ResponseAction::show:
          webkit_policy_decision_use(decision);
          return;
        case ResponseAction::download:
          // The load this ends is no failure of the page (turned_into_download).
          if (facts.top_document) {
            g_object_set_data_full(G_OBJECT(view), download_load_key, g_strdup(address.c_str()),
                                   g_free);
          }
          webkit_policy_decision_download(decision);
          return;
        case ResponseAction::refuse:
          break;
      }
      base::log_warning("document refused in the workspace window: " + address);
      webkit_policy_decision_ignore(decision);
      return;
    }
    // WebKitGTK does not say which frame navigates.
    std::string target;
    if (policy->navigation(navigation_facts(decision, type, target),
                           WorkspacePolicy::Frame::unknown)) {
      return;
    }
    webkit_policy_decision_ignore(decision);
    handled = TRUE;
  });
  return handled;
}

// A window the page opens by script (window.open) asks for a new view. No view is
// ever made for it: the policy hands its address to the system's browser, or refuses.
GtkWidget* remote_create_cb(WebKitWebView* view, WebKitNavigationAction* action,
                            gpointer /*data*/) {
  guarded("new window", [&] {
    WorkspacePolicy* policy = policy_of(view);
    std::string target;
    if (policy != nullptr) {
      (void)policy->navigation(action_facts(action, true, target), WorkspacePolicy::Frame::unknown);
    }
  });
  return nullptr;
}

void builtin_load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer /*data*/) {
  if (event == WEBKIT_LOAD_COMMITTED)
    g_object_set_data(G_OBJECT(view), showing_failure_key, nullptr);
}

// A failed load in a built-in page view shows a page of our own on the private
// origin, never the web view's error page under the failed address. Loads that
// were refused or cancelled leave the page as it is.
gboolean builtin_load_failed_cb(WebKitWebView* view, WebKitLoadEvent /*event*/,
                                gchar* /*failing_uri*/, GError* error, gpointer /*data*/) {
  guarded("load failure", [&] {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_object_get_data(G_OBJECT(view), showing_failure_key) != nullptr) {
      return;
    }
    g_object_set_data(G_OBJECT(view), showing_failure_key, GINT_TO_POINTER(1));
    const std::string page = load_failure_page(error != nullptr ? error->message : "");
    const std::string address = std::string(pages::page_origin) + "/";
    webkit_web_view_load_alternate_html(view, page.c_str(), address.c_str(), nullptr);
  });
  return TRUE;
}

}  // namespace

bool turned_into_download(WebKitWebView* view, const GError* error, std::string_view address) {
  const auto* marked =
      static_cast<const char*>(g_object_get_data(G_OBJECT(view), download_load_key));
  if (marked == nullptr ||
      !g_error_matches(error, WEBKIT_POLICY_ERROR,
                       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return false;
  }
  const bool same = address == marked;
  g_object_set_data(G_OBJECT(view), download_load_key, nullptr);
  return same;
}

std::string load_failure_page(std::string_view reason) {
  const std::string index = std::string(pages::page_origin) + "/index.html";
  return problem_page_html({.title = "Yerel Kasa sayfası yüklenemedi",
                            .lead = "Yerleşik sayfa açılamadı.",
                            .address = {},
                            .reason = std::string(reason),
                            .engine_text = {},
                            .retry_address = index,
                            .home_address = {},
                            .note = {}});
}

WebKitWebContext* new_builtin_page_context() {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, std::string(pages::page_scheme).c_str(),
                                         page_request_cb, nullptr, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(refuse_download_cb), nullptr);
  return context;
}

WebKitWebView* new_builtin_page_view(WebKitWebContext* context, WebKitUserContentManager* content) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(builtin_policy_cb), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(builtin_load_changed_cb), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(builtin_load_failed_cb), nullptr);
  return view;
}

WebKitWebView* new_remote_page_view(WebKitWebContext* context, WebKitUserContentManager* content) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(remote_policy_cb), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(remote_create_cb), nullptr);
  return view;
}

}  // namespace dervalon::shell::gtk
