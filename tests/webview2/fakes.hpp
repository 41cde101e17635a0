// Fakes of the WebView2 interfaces the backend's rules use: they hand out what a
// test set, record what the code under test puts, and count references, so a
// test can also see that every reference taken was given back. They live on the
// test's stack and are never deleted through Release.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2::testing {

// Supplies the IUnknown part for one interface, so a derived fake writes only that interface's own
// methods. A fake of a later version in a versioned family overrides QueryInterface, because this
// base knows a single IID.
template <class Interface, const IID& interface_id>
class Fake : public Interface {
 public:
  // Matches IUnknown and interface_id exactly. A request for any other version of the interface,
  // earlier or later, gets null and E_NOINTERFACE, which is how the code under test sees an older
  // runtime.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, interface_id)) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Reaching 0 has no effect beyond the number itself. The counter is a plain ULONG without
  // synchronisation, so a fake belongs to one thread at a time.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  // Starts at 1 for the test's own hold. Balanced code leaves it at 1: a getter that hands the
  // object out raises it to 2, and the caller's Release brings it back. A final 2 means a leaked
  // reference, a final 0 one Release too many.
  ULONG references = 1;
};

// WebView2's string getters make the caller free the result with CoTaskMemFree, so the text goes
// through co_task_copy instead of pointing into the fake's own std::wstring, which the caller must
// not free.
inline HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  *out = co_task_copy(text);
  return S_OK;
}

// The type of the out pointer picks the overload. A call such as hand_out(L"", out) with an
// LPWSTR* cannot land here, although a string literal would by itself convert to bool more readily
// than to std::wstring.
inline HRESULT hand_out(bool value, BOOL* out) {
  *out = value ? TRUE : FALSE;
  return S_OK;
}

// The settings of a runtime that knows the browser keys setting (Settings3),
// or, with `only_first` set, of one that knows only the first settings.
class FakeSettings final : public Fake<ICoreWebView2Settings3, IID_ICoreWebView2Settings3> {
 public:
  // Each stays empty until a put succeeds, so a test can tell a setting the code never touched
  // from one it set to the value it already had.
  std::optional<bool> script, web_message, script_dialogs, status_bar, dev_tools, context_menus,
      host_objects, zoom_control, error_page, browser_keys;
  std::wstring user_agent;
  bool only_first = false;
  HRESULT fail_with = S_OK;  // what every put answers

  // Plays two runtimes. By default all three settings versions are answered; with only_first set,
  // ICoreWebView2Settings still gives S_OK while Settings2 and Settings3 give E_NOINTERFACE. One
  // pointer serves each version, because the later interfaces derive from the earlier ones.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    const bool later =
        IsEqualIID(iid, IID_ICoreWebView2Settings2) || IsEqualIID(iid, IID_ICoreWebView2Settings3);
    if (IsEqualIID(iid, IID_ICoreWebView2Settings) || (later && !only_first)) {
      *object = static_cast<ICoreWebView2Settings3*>(this);
      AddRef();
      return S_OK;
    }
    // Has to come before the call to the base: Settings3 is this fake's interface_id, so the base
    // would grant it even with only_first set.
    if (later) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return Fake::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* v) override { return hand_out(user_agent, v); }
  // Records the text before answering fail_with, so the string passed is visible even when the put
  // reports failure; the flag setters, which go through put, record nothing then. The argument
  // must not be null, since it is assigned to a std::wstring.
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR v) override {
    user_agent = v;
    return fail_with;
  }
  HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* v) override {
    return get(browser_keys, v);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
    return put(browser_keys, v);
  }

  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* v) override { return get(script, v); }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return put(script, v); }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* v) override {
    return get(web_message, v);
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return put(web_message, v); }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* v) override {
    return get(script_dialogs, v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
    return put(script_dialogs, v);
  }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* v) override { return get(status_bar, v); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return put(status_bar, v); }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) override { return get(dev_tools, v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return put(dev_tools, v); }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* v) override {
    return get(context_menus, v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return put(context_menus, v);
  }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* v) override {
    return get(host_objects, v);
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
    return put(host_objects, v);
  }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* v) override {
    return get(zoom_control, v);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
    return put(zoom_control, v);
  }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* v) override {
    return get(error_page, v);
  }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) override {
    return put(error_page, v);
  }

 private:
  // An unset flag reads as TRUE, matching WebView2, where these settings start enabled. Reads
  // succeed whatever fail_with holds, since it governs puts alone.
  static HRESULT get(const std::optional<bool>& value, BOOL* out) {
    return hand_out(value.value_or(true), out);
  }
  // A failing fail_with returns before the assignment, so the flag keeps its earlier state: with
  // E_FAIL set from the start, it is still empty after the put. Otherwise any non-zero BOOL is
  // stored as true.
  HRESULT put(std::optional<bool>& value, BOOL given) {
    if (FAILED(fail_with)) return fail_with;
    value = given != FALSE;
    return S_OK;
  }
};

// A navigation's event; with `kind` set, of a runtime that tells the kind of
// navigation (NavigationStartingEventArgs3).
class FakeNavigationStarting final : public Fake<ICoreWebView2NavigationStartingEventArgs3,
                                                 IID_ICoreWebView2NavigationStartingEventArgs3> {
 public:
  std::wstring uri;
  bool user_initiated = false;
  bool redirected = false;
  std::optional<COREWEBVIEW2_NAVIGATION_KIND> kind;
  // Has the same default as the id in FakeNavigationCompleted, so a start and a completion belong
  // together unless the test gives them different numbers.
  UINT64 id = 1;
  // Set to a failure code to make get_Uri fail, for testing what the code does with a navigation
  // whose address it cannot read.
  HRESULT uri_result = S_OK;
  std::optional<bool> cancel;  // what the code put

  // The later versions are answered only while kind holds a value, so setting that one field turns
  // the event into one from a newer runtime. The first version is granted in both cases.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    const bool later = IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs2) ||
                       IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs3);
    if (IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs) || (later && kind)) {
      *object = static_cast<ICoreWebView2NavigationStartingEventArgs3*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    // Later versions are refused here instead of being passed on, because the base would accept
    // NavigationStartingEventArgs3 as its own interface_id. What reaches the base is IUnknown or
    // an IID this event does not have.
    return later ? E_NOINTERFACE : Fake::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalAllowedFrameAncestors(LPWSTR* out) override {
    return hand_out(L"", out);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalAllowedFrameAncestors(LPCWSTR /*value*/) override {
    return E_NOTIMPL;
  }
  // The fallback matters only to a caller that uses the fake directly, since QueryInterface does
  // not give out this version while kind is empty.
  HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* out) override {
    *out = kind.value_or(COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    // The out pointer is nulled on failure, so a caller that frees it regardless passes null to
    // CoTaskMemFree, which accepts that.
    if (FAILED(uri_result)) {
      *out = nullptr;
      return uri_result;
    }
    return hand_out(uri, out);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return hand_out(user_initiated, out);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
    return hand_out(redirected, out);
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    return hand_out(cancel.value_or(false), out);
  }
  // Putting FALSE leaves cancel holding false, not empty. A test can therefore tell code that
  // explicitly let the navigation go on from code that never answered.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id;
    return S_OK;
  }
};

// The end of a navigation. The fields are independent: a test of a failed load sets success to
// false and also picks the status, because neither follows from the other.
class FakeNavigationCompleted final : public Fake<ICoreWebView2NavigationCompletedEventArgs,
                                                  IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  UINT64 id = 1;
  bool success = true;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override { return hand_out(success, out); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    *out = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id;
    return S_OK;
  }
};

// Reports a renderer exit unless the test chooses another kind. Only the first version of the
// event arguments exists here, so a query for a later one fails and the code has to manage with
// the kind alone.
class FakeProcessFailed final
    : public Fake<ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs> {
 public:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = kind;
    return S_OK;
  }
};

// A page's request for a new window. The test sets the address and the user gesture, then reads
// handled, which stays empty if the code never answered, and new_window_set.
class FakeNewWindowRequested final : public Fake<ICoreWebView2NewWindowRequestedEventArgs,
                                                 IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  std::wstring uri;
  bool user_initiated = false;
  std::optional<bool> handled;
  bool new_window_set = false;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri, out); }
  // Records only that the call was made, even with a null view. The view is not kept, and
  // get_NewWindow goes on returning null afterwards.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* /*view*/) override {
    new_window_set = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    return hand_out(handled.value_or(false), out);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return hand_out(user_initiated, out);
  }
  // No deferral can be had from this event, so the code under test has to settle the request
  // before its handler returns.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
};

class FakeWebMessage final : public Fake<ICoreWebView2WebMessageReceivedEventArgs,
                                         IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  std::wstring source;
  std::optional<std::wstring> text;  // nothing: the page posted something other than a string

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return hand_out(source, out); }
  // The JSON form is fixed and does not follow text, so a test can control a message only through
  // TryGetWebMessageAsString.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    return hand_out(L"{}", out);
  }
  // Fails with E_INVALIDARG for a message that is not a string, as WebView2 does. An empty string
  // is still a string: text holding L"" gives S_OK, and only an empty optional takes the failure
  // path.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (!text) {
      *out = nullptr;
      return E_INVALIDARG;
    }
    return hand_out(*text, out);
  }
};

// A GET request without a body, of which only the address varies. Its headers cannot be read.
class FakeRequest final
    : public Fake<ICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
 public:
  std::wstring uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri, out); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return hand_out(L"GET", out); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR /*value*/) override { return E_NOTIMPL; }
  // Null with S_OK means that the request has no body, unlike the null with E_NOTIMPL that
  // get_Headers gives for something the fake does not support.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
};

// Stands for a response only by its address. Each method refuses, so what a response was made of
// has to be read from FakeEnvironment::made, and the code can do no more than pass the object on.
class FakeResponse final
    : public Fake<ICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
 public:
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
    *out = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR /*value*/) override { return E_NOTIMPL; }
};

// Joins the two halves of answering a request: the code reads the address through request, makes a
// response with the environment and puts it here. A response that is still null afterwards means
// the code left the request alone.
class FakeResourceRequested final : public Fake<ICoreWebView2WebResourceRequestedEventArgs,
                                                IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  FakeRequest request;
  ICoreWebView2WebResourceResponse* response = nullptr;  // what the code put

  // Hands out the embedded request with a reference for the caller, so request.references goes
  // from 1 to 2 and must be back at 1 when the code is done.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request.AddRef();
    *out = &request;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  // Keeps the bare pointer without AddRef, so the response's count shows only what the code under
  // test did. A test can compare the pointer with the address of the environment's response.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  // Each request counts as a document load, so code that treats images or scripts differently does
  // not get to those branches with this fake.
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
};

// Records each response made, reading its content stream to the end.
class FakeEnvironment final : public Fake<ICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  struct Made {
    std::string body;
    int status = 0;
    std::wstring reason;
    std::wstring headers;
  };
  // One entry for each call, in call order, including calls whose response was never put on an
  // event.
  std::vector<Made> made;
  // The one object handed out for every response made. Responses not yet released add up in its
  // count: two outstanding give 3.
  FakeResponse response;

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND /*parent*/,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* /*done*/) override {
    return E_NOTIMPL;
  }
  // Copies the arguments into made and hands out the shared response with a reference for the
  // caller. The reason and headers must not be null, since both initialise a std::wstring; the
  // content may be null and then gives an empty body.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    Made entry{.body = {}, .status = status, .reason = reason, .headers = headers};
    char buffer[4096];
    ULONG read = 0;
    // Reads from the stream's current position until a read fails or yields nothing. A body of
    // 5000 bytes comes as 4096, then 904, then 0, which ends the loop. A short read alone does not
    // end it, and the stream is left consumed.
    while (content != nullptr && SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) &&
           read > 0) {
      // Appends by count and not as a C string, so zero bytes in binary content are kept.
      entry.body.append(buffer, read);
    }
    made.push_back(std::move(entry));
    response.AddRef();
    *out = &response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    return hand_out(L"fake", out);
  }
  // Accepts the registration but drops the handler, so no announcement of a new browser version
  // ever arrives.
  HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* /*handler*/,
                                 EventRegistrationToken* token) override {
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken /*token*/) override {
    return S_OK;
  }
};

// A deferral the other fakes embed and hand out. After an asynchronous answer a test can check two
// things: that completed is 1, and that references is back at 1.
class FakeDeferral final : public Fake<ICoreWebView2Deferral, IID_ICoreWebView2Deferral> {
 public:
  // A count and not a flag, so that completing twice shows up as 2.
  int completed = 0;
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++completed;
    return S_OK;
  }
};

// A page asking for a permission. An empty state after the code has run means it made no decision,
// which get_State reports as the default state.
class FakePermissionRequested final : public Fake<ICoreWebView2PermissionRequestedEventArgs,
                                                  IID_ICoreWebView2PermissionRequestedEventArgs> {
 public:
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  std::optional<COREWEBVIEW2_PERMISSION_STATE> state;  // what the code put
  FakeDeferral deferral;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri, out); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    *out = kind;
    return S_OK;
  }
  // Fixed to TRUE, so a test cannot use this fake for a request made without a user gesture.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return hand_out(true, out); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override {
    *out = state.value_or(COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  // Returns the same embedded deferral on each call, so repeated calls raise one count and share
  // one completed counter.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferral.AddRef();
    *out = &deferral;
    return S_OK;
  }
};

// An alert, confirm, prompt or before-unload dialog opened by a page. The code reads the texts,
// may put a result text, and calls Accept to confirm; in WebView2 a dialog that is not accepted
// counts as cancelled, so accepted staying false is that outcome.
class FakeScriptDialogOpening final : public Fake<ICoreWebView2ScriptDialogOpeningEventArgs,
                                                  IID_ICoreWebView2ScriptDialogOpeningEventArgs> {
 public:
  std::wstring uri;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  std::wstring message;
  std::wstring default_text;
  bool accepted = false;  // what the code did
  // Empty until the code puts a text, so a prompt answered with an empty string differs from one
  // given no answer, although get_ResultText returns an empty string for both.
  std::optional<std::wstring> result_text;
  FakeDeferral deferral;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri, out); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* out) override {
    *out = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* out) override { return hand_out(message, out); }
  HRESULT STDMETHODCALLTYPE Accept() override {
    accepted = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* out) override {
    return hand_out(default_text, out);
  }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* out) override {
    return hand_out(result_text.value_or(L""), out);
  }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR value) override {
    result_text = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferral.AddRef();
    *out = &deferral;
    return S_OK;
  }
};

// A page trying to open an address that another program handles. cancel stays empty until the code
// decides, and reads as FALSE until then, so the launch would go ahead.
class FakeExternalScheme final : public Fake<ICoreWebView2LaunchingExternalUriSchemeEventArgs,
                                             IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
 public:
  std::wstring uri;
  // True by default, unlike the same field in FakeNavigationStarting, so a test of a launch
  // without a user gesture has to clear it.
  bool user_initiated = true;
  std::optional<bool> cancel;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri, out); }
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* out) override {
    return hand_out(L"https://work.example", out);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return hand_out(user_initiated, out);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    return hand_out(cancel.value_or(false), out);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value != FALSE;
    return S_OK;
  }
  // No deferral is available, so the code must put its cancel decision during the handler itself.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
};

class FakeDownloadStarting final : public Fake<ICoreWebView2DownloadStartingEventArgs,
                                               IID_ICoreWebView2DownloadStartingEventArgs> {
 public:
  std::wstring result_path;  // the runtime's suggestion, then what the code put
  std::optional<bool> cancel;
  FakeDeferral deferral;

  // Belongs to the test, which must keep it alive as long as this event is used. The event takes
  // no reference of its own; it adds one only for a caller of get_DownloadOperation.
  ICoreWebView2DownloadOperation* operation = nullptr;  // what the runtime hands out
  std::optional<bool> handled;

  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    *out = operation;
    // The null has already been written to the out pointer here, so a test that sets no operation
    // gets null together with a failure.
    if (operation == nullptr) return E_NOTIMPL;
    operation->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    return hand_out(cancel.value_or(false), out);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    return hand_out(result_path, out);
  }
  // Overwrites the suggestion, so a later get_ResultFilePath returns the path the code chose. A
  // test that needs the original has to keep its own copy.
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    result_path = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    return hand_out(handled.value_or(false), out);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferral.AddRef();
    *out = &deferral;
    return S_OK;
  }
};

// A download under way: its state as the test sets it, and the handlers the code
// under test added, which `fire` calls as the runtime does.
class FakeDownloadOperation final
    : public Fake<ICoreWebView2DownloadOperation, IID_ICoreWebView2DownloadOperation> {
 public:
  std::wstring path;
  std::wstring uri = L"https://work.example/file";
  std::wstring mime_type;
  std::wstring content_disposition;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  INT64 total = 0;
  INT64 received = 0;
  // Holds one reference while a handler is registered and is null otherwise, which lets a test
  // check that the code unsubscribed. There is room for one handler of each sort.
  ICoreWebView2BytesReceivedChangedEventHandler* bytes_handler = nullptr;
  ICoreWebView2StateChangedEventHandler* state_handler = nullptr;

  // Gives back the references of handlers the code never removed, so they do not outlive the
  // operation on account of the fake.
  ~FakeDownloadOperation() {
    if (bytes_handler != nullptr) bytes_handler->Release();
    if (state_handler != nullptr) state_handler->Release();
  }
  // Does nothing when no handler is registered. The test sets received first and then calls this,
  // because the event arguments are null and the handler has to read the progress from the sender
  // through get_BytesReceived.
  void fire_bytes() {
    if (bytes_handler != nullptr) bytes_handler->Invoke(this, nullptr);
  }
  // Works like fire_bytes: the test sets state, and reason for an interruption, before calling,
  // and the handler fetches them from the sender.
  void fire_state() {
    if (state_handler != nullptr) state_handler->Invoke(this, nullptr);
  }

  HRESULT STDMETHODCALLTYPE
  add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                           EventRegistrationToken* token) override {
    handler->AddRef();
    bytes_handler = handler;
    // The two events use different tokens, 1 here and 2 for state changes, so code that mixes them
    // up is refused at removal instead of appearing to work.
    token->value = 1;
    return S_OK;
  }
  // Fails for a foreign token and for a second removal. After a successful call with token 1, the
  // same call again gives E_INVALIDARG because the handler is already null.
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override {
    if (token.value != 1 || bytes_handler == nullptr) return E_INVALIDARG;
    // The member is cleared before Release runs, so the destructor cannot release the handler
    // again, and anything that Release sets off already finds no handler registered.
    std::exchange(bytes_handler, nullptr)->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler* /*handler*/,
                              EventRegistrationToken* /*token*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    handler->AddRef();
    state_handler = handler;
    token->value = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    if (token.value != 2 || state_handler == nullptr) return E_INVALIDARG;
    std::exchange(state_handler, nullptr)->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri, out); }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* out) override {
    return hand_out(content_disposition, out);
  }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* out) override { return hand_out(mime_type, out); }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* out) override {
    *out = total;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* out) override {
    *out = received;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* out) override {
    return hand_out(L"", out);
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override { return hand_out(path, out); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override {
    *out = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) override {
    *out = reason;
    return S_OK;
  }
  // Cancel, Pause and Resume succeed without changing state or firing anything. A test that wants
  // the effect sets state itself and calls fire_state.
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Resume() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* out) override { return hand_out(false, out); }
};

// A page's notification: its title and body, and what the program reported of it.
class FakeNotification final
    : public Fake<ICoreWebView2Notification, IID_ICoreWebView2Notification> {
 public:
  std::wstring title;
  std::wstring body;
  // Counts the reports, so a notification reported as shown twice can be told from one reported
  // once; clicked works the same way.
  int shown = 0;
  int clicked = 0;

  // The handler is not kept, so the page never asks for the notification to be closed here.
  HRESULT STDMETHODCALLTYPE add_CloseRequested(ICoreWebView2NotificationCloseRequestedEventHandler*,
                                               EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_CloseRequested(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ReportShown() override {
    ++shown;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReportClicked() override {
    ++clicked;
    return S_OK;
  }
  // Accepted but not recorded, so a test cannot see from this fake whether closing was reported.
  HRESULT STDMETHODCALLTYPE ReportClosed() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* out) override { return hand_out(body, out); }
  HRESULT STDMETHODCALLTYPE get_Direction(COREWEBVIEW2_TEXT_DIRECTION_KIND* out) override {
    *out = COREWEBVIEW2_TEXT_DIRECTION_KIND_DEFAULT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return hand_out(L"", out); }
  HRESULT STDMETHODCALLTYPE get_Tag(LPWSTR* out) override { return hand_out(L"", out); }
  HRESULT STDMETHODCALLTYPE get_IconUri(LPWSTR* out) override { return hand_out(L"", out); }
  HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* out) override { return hand_out(title, out); }
  HRESULT STDMETHODCALLTYPE get_BadgeUri(LPWSTR* out) override { return hand_out(L"", out); }
  HRESULT STDMETHODCALLTYPE get_BodyImageUri(LPWSTR* out) override { return hand_out(L"", out); }
  HRESULT STDMETHODCALLTYPE get_ShouldRenotify(BOOL* out) override { return hand_out(false, out); }
  HRESULT STDMETHODCALLTYPE get_RequiresInteraction(BOOL* out) override {
    return hand_out(false, out);
  }
  HRESULT STDMETHODCALLTYPE get_IsSilent(BOOL* out) override { return hand_out(false, out); }
  HRESULT STDMETHODCALLTYPE get_Timestamp(double* out) override {
    *out = 0;
    return S_OK;
  }
  // A count of 0 with a null pattern means no vibration and leaves the caller no array to free.
  HRESULT STDMETHODCALLTYPE GetVibrationPattern(UINT32* count, UINT64** pattern) override {
    *count = 0;
    *pattern = nullptr;
    return S_OK;
  }
};

// The event that brings a page's notification to the program. It embeds the notification and the
// deferral, so each has its own count to check, and both must stay in scope until the code has
// released them.
class FakeNotificationReceived final : public Fake<ICoreWebView2NotificationReceivedEventArgs,
                                                   IID_ICoreWebView2NotificationReceivedEventArgs> {
 public:
  std::wstring origin;
  FakeNotification notification;
  // A plain flag, so putting FALSE and never answering look the same here, unlike the optional
  // used for handled in the other events.
  bool handled = false;
  FakeDeferral deferral;

  HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* out) override { return hand_out(origin, out); }
  HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** out) override {
    notification.AddRef();
    *out = &notification;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return hand_out(handled, out); }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferral.AddRef();
    *out = &deferral;
    return S_OK;
  }
};

}  // namespace dervalon::shell::webview2::testing
