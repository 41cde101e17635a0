// A COM completion or event handler of the SDK, made from a C++ function. The
// handler keeps the function alive as long as the runtime holds the handler;
// an exception never crosses into the runtime: it is logged and answered
// with E_FAIL.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {

// `Args` must repeat the parameters of the interface's Invoke in the same order, otherwise
// `override` below does not compile. ControllerCreated, for example, names HRESULT and
// ICoreWebView2Controller*, so its function has the type HRESULT(HRESULT,
// ICoreWebView2Controller*). Reference counting and QueryInterface come from SingleInterface,
// which is told the finished class so that it can delete it.
template <class Interface, const IID& interface_id, class... Args>
class Callback final
    : public SingleInterface<Callback<Interface, interface_id, Args...>, Interface, interface_id> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // A new object starts with a count of 1, and adopt() takes exactly that reference. The ComPtr
  // constructor would raise it to 2 and the object would outlive its last user. Callers pass
  // make(...).get() straight to the SDK: the temporary lives until the end of that statement, by
  // which time the runtime has added a reference of its own.
  [[nodiscard]] static ComPtr<Interface> make(Function function) {
    return ComPtr<Interface>::adopt(new Callback(std::move(function)));
  }

  // Pointers among `args` are only borrowed for the duration of the call. A function that needs
  // one later has to take its own reference, as the one for EnvironmentCreated does by storing the
  // environment in a ComPtr.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // The function may remove this handler; it stays alive until it returns.
    const ComPtr<Interface> keep(this);
    // `keep` is declared outside this block, so the object and its captures also outlast the
    // logging in the catch clauses. Its release may delete the object, which is why nothing may
    // touch a member after it.
    try {
      // The function's own HRESULT goes back to the runtime unchanged, failures included.
      return m_function(args...);
    } catch (const std::exception& error) {
      // This clause has to come before the catch-all, which would otherwise take these exceptions
      // too and lose their text.
      base::log_warning(std::string("web view handler failed: ") + error.what());
    } catch (...) {
      // Something other than a std::exception was thrown, so there is no message to add.
      base::log_warning("web view handler failed");
    }
    // Reached only after one of the catch clauses, since the try block returns on its normal path.
    return E_FAIL;
  }

 private:
  // Release() in the base deletes the object as a Callback, which needs access to the private
  // destructor.
  friend class SingleInterface<Callback, Interface, interface_id>;
  // Private so that make() is the only way in: Release() uses delete, which would be wrong for an
  // object on the stack.
  explicit Callback(Function function) : m_function(std::move(function)) {}
  // Not virtual, and it need not be: the class is final and is deleted through its own type, so
  // m_function and its captures are destroyed properly.
  ~Callback() = default;

  // Whatever the function captures lives as long as the handler. A strong pointer to an object
  // that itself owns the view would form a cycle and keep both alive, so such handlers capture a
  // weak_ptr.
  Function m_function;
};

using EnvironmentCreated = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    HRESULT, ICoreWebView2Environment*>;
using ControllerCreated = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT, ICoreWebView2Controller*>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             HRESULT, LPCWSTR>;
using NavigationStartingHandler =
    Callback<ICoreWebView2NavigationStartingEventHandler,
             IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
             ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompletedHandler =
    Callback<ICoreWebView2NavigationCompletedEventHandler,
             IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
             ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowHandler = Callback<ICoreWebView2NewWindowRequestedEventHandler,
                                  IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2NewWindowRequestedEventArgs*>;
using WebMessageHandler = Callback<ICoreWebView2WebMessageReceivedEventHandler,
                                   IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequestedHandler =
    Callback<ICoreWebView2WebResourceRequestedEventHandler,
             IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
             ICoreWebView2WebResourceRequestedEventArgs*>;
using PermissionHandler = Callback<ICoreWebView2PermissionRequestedEventHandler,
                                   IID_ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2PermissionRequestedEventArgs*>;
using DownloadHandler = Callback<ICoreWebView2DownloadStartingEventHandler,
                                 IID_ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                 ICoreWebView2DownloadStartingEventArgs*>;
using BytesReceivedHandler = Callback<ICoreWebView2BytesReceivedChangedEventHandler,
                                      IID_ICoreWebView2BytesReceivedChangedEventHandler,
                                      ICoreWebView2DownloadOperation*, IUnknown*>;
using DownloadStateHandler =
    Callback<ICoreWebView2StateChangedEventHandler, IID_ICoreWebView2StateChangedEventHandler,
             ICoreWebView2DownloadOperation*, IUnknown*>;
using AcceleratorKeyHandler =
    Callback<ICoreWebView2AcceleratorKeyPressedEventHandler,
             IID_ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
             ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using NotificationHandler = Callback<ICoreWebView2NotificationReceivedEventHandler,
                                     IID_ICoreWebView2NotificationReceivedEventHandler,
                                     ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs*>;
using ScriptDialogHandler = Callback<ICoreWebView2ScriptDialogOpeningEventHandler,
                                     IID_ICoreWebView2ScriptDialogOpeningEventHandler,
                                     ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs*>;
using ExternalSchemeHandler =
    Callback<ICoreWebView2LaunchingExternalUriSchemeEventHandler,
             IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler, ICoreWebView2*,
             ICoreWebView2LaunchingExternalUriSchemeEventArgs*>;
using ScriptDone = Callback<ICoreWebView2ExecuteScriptCompletedHandler,
                            IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using ProcessFailedHandler =
    Callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
             ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

}  // namespace dervalon::shell::webview2
