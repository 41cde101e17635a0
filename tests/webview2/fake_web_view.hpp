// A fake of the runtime's web view: it records what the code under test asks of it
// (navigations, our pages, reloads, stops, scripts) and keeps the handlers it adds, so a
// test raises the runtime's events through them. What no test uses answers E_NOTIMPL.
#pragma once

#include <string>
#include <vector>

#include "webview2/fakes.hpp"

namespace dervalon::shell::webview2::testing {

// Stands in for ICoreWebView2 where the code under test drives a page. Commands go in as text in
// `calls`, in the order they were made, and event handlers go into one slot for each event.
// Nothing happens by itself: a navigation raises no events and leaves `source` alone, so the test
// sets the state and then invokes the handler in the slot. The reference count and QueryInterface
// come from the Fake base.
class FakeWebView final : public Fake<ICoreWebView2, IID_ICoreWebView2> {
 public:
  // One settings object for the life of the view, so what the code under test sets through
  // get_Settings can be read here afterwards.
  FakeSettings settings;
  // What get_Source reports. Navigate does not change it, so a test that needs the view to be on a
  // page writes the address here.
  std::wstring source = L"about:blank";
  // "navigate {address}", "page", "reload", "back", "stop", "script {text}".
  std::vector<std::string> calls;
  // Kept apart from `calls`, where such a page leaves just the word "page"; a later page replaces
  // the text.
  std::string page;  // the HTML of the last page from a string
  // Null until the code under test adds its handler, so a test can raise the event after that
  // point and not before.
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  // The same handler type as for the main page, but a slot of its own, so a test can raise a
  // navigation inside a frame without one of the whole page.
  ComPtr<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  ComPtr<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  ComPtr<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening;
  // The callback of the last script. It is kept and not called, so the test chooses when the
  // script ends and with what result; a second script replaces it.
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> script_done;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    // The caller gets a reference of its own and will release it; without this AddRef that release
    // would take away the one the member starts with.
    settings.AddRef();
    *out = &settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return hand_out(source, out); }
  // Records the address as UTF-8, for example "navigate about:blank", and reports success: the
  // request was taken, which says nothing about whether the page loads.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    calls.push_back("navigate " + narrow(uri));
    return S_OK;
  }
  // The HTML goes to `page` and the marker to `calls`, so a test can check the order of steps
  // without repeating the whole text.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    calls.emplace_back("page");
    page = narrow(html);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    calls.emplace_back("reload");
    return S_OK;
  }
  // Succeeds with no history behind it; the fake does not track which pages came before.
  HRESULT STDMETHODCALLTYPE GoBack() override {
    calls.emplace_back("back");
    return S_OK;
  }
  // Raises no completed event for the navigation it stops; a test that needs one invokes the
  // handler itself.
  HRESULT STDMETHODCALLTYPE Stop() override {
    calls.emplace_back("stop");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    calls.push_back("script " + narrow(script));
    // Holds a reference to the callback, so it is still there when the test calls it after this
    // method has returned. A null callback simply leaves the slot empty.
    script_done = done;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                         EventRegistrationToken* token) override {
    return keep(navigation_starting, handler, token);
  }
  // Goes to the frame slot. With the main page's slot used here by mistake, the two handlers would
  // overwrite each other.
  HRESULT STDMETHODCALLTYPE
  add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                              EventRegistrationToken* token) override {
    return keep(frame_navigation_starting, handler, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                          EventRegistrationToken* token) override {
    return keep(navigation_completed, handler, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return keep(new_window_requested, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return keep(process_failed, handler, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                          EventRegistrationToken* token) override {
    return keep(permission_requested, handler, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                          EventRegistrationToken* token) override {
    return keep(script_dialog_opening, handler, token);
  }

  // Not used by the code under test.
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  // As removing is not supported, a handler stays in its slot until it is replaced or the fake is
  // destroyed.
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  // The completion handler is not called either, so code that waits for it would wait for good.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return E_NOTIMPL;
  }
  // Writes nothing to the stream and does not call the handler.
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  // The slots above have none for web messages, so a page cannot post to the program through this
  // fake.
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  // Leaves the output as the caller set it, like the other getters that fail here; the result code
  // has to be checked before the value is read.
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                       EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  // Requests for page files are not raised through this view, and the filter methods below fail as
  // well.
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }

 private:
  // Shared by the add_ methods that are supported. The slot holds a reference, so the handler
  // outlives the caller's own pointer, and a second handler for the same event replaces the first,
  // unlike in the real runtime, which keeps both.
  template <class Handler>
  static HRESULT keep(ComPtr<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
    slot = handler;
    // The same number for each event, so a token does not tell registrations apart; that is enough
    // while removing is not supported. `token` must not be null.
    token->value = 1;
    return S_OK;
  }
};

}  // namespace dervalon::shell::webview2::testing
