#include "shell/platform/webview2/page_requests.hpp"

#include <memory>

#include "base/log.hpp"
#include "shell/platform/webview2/com.hpp"
#include "shell/site.hpp"

namespace dervalon::shell::webview2 {

std::optional<AskedPermission> asked_permission(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return AskedPermission{"microphone", "mikrofonunuzu kullanmak istiyor"};
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return AskedPermission{"camera", "kameranızı kullanmak istiyor"};
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return AskedPermission{"location", "konumunuzu öğrenmek istiyor"};
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return AskedPermission{"notifications", "bildirim göstermek istiyor"};
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return AskedPermission{"clipboard", "panodaki içeriği okumak istiyor"};
    case COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS:
      return AskedPermission{"downloads", "birden çok dosyayı art arda indirmek istiyor"};
    case COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE:
      return AskedPermission{"files", "bilgisayarınızdaki dosyaları okuyup değiştirmek istiyor"};
    default:
      return std::nullopt;
  }
}

HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args,
                                const std::shared_ptr<PermissionAnswers>& answers,
                                const Confirm& confirm) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  LPWSTR uri = nullptr;
  const HRESULT read_uri = args->get_Uri(&uri);
  const std::string address = take_string(uri);
  if (FAILED(read_uri) || FAILED(args->get_PermissionKind(&kind))) {
    return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
  }
  const auto asked = asked_permission(kind);
  if (!asked) return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
  const std::string site = shell::host_of(address);
  const auto key = std::make_pair(site, asked->kind);
  if (const auto found = answers->find(key); found != answers->end()) {
    return args->put_State(found->second ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                         : COREWEBVIEW2_PERMISSION_STATE_DENY);
  }
  ComPtr<ICoreWebView2Deferral> deferral;
  if (const HRESULT deferred = args->GetDeferral(deferral.put()); FAILED(deferred)) {
    return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
  }
  // The question holds the event until it is answered.
  ComPtr<ICoreWebView2PermissionRequestedEventArgs> held(args);
  std::weak_ptr<PermissionAnswers> kept = answers;
  confirm("İzin isteği", site + " " + asked->text + ". İzin verilsin mi?",
          [held, deferral, kept, key](bool allowed) {
            if (auto alive = kept.lock()) (*alive)[key] = allowed;
            held->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                    : COREWEBVIEW2_PERMISSION_STATE_DENY);
            deferral->Complete();
          });
  return S_OK;
}

}  // namespace dervalon::shell::webview2
