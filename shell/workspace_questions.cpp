// The questions the workspace window puts to the user: permissions, a page's script
// dialogs and downloads (workspace_policy.hpp).
#include <filesystem>

#include "base/log.hpp"
#include "shell/download_texts.hpp"
#include "shell/site.hpp"
#include "shell/workspace_policy.hpp"
#include "shell/workspace_state.hpp"

namespace dervalon::shell {
namespace {

// What a permission asks for, as the prompt says it, and the key its answer is kept
// under.
struct Asked {
  // Half of the lookup in permission_answers, next to the host. Two kinds given the same key would
  // share one remembered answer.
  std::string_view key;
  // The predicate of a sentence whose subject is the host. permission_question() adds the space
  // before it and the full stop after it, so neither belongs here.
  std::string_view text;
};

// Empty for the two kinds that are never put to the user. permission() grants pointer_lock before
// it relies on this result, and turns an empty one into a refusal.
std::optional<Asked> what_is_asked(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::notifications:
      return Asked{"notifications", "bildirim göstermek istiyor"};
    case PermissionKind::location:
      return Asked{"location", "konumunuzu öğrenmek istiyor"};
    case PermissionKind::camera:
      return Asked{"camera", "kameranızı kullanmak istiyor"};
    case PermissionKind::microphone:
      return Asked{"microphone", "mikrofonunuzu kullanmak istiyor"};
    case PermissionKind::camera_and_microphone:
      // A key of its own: an answer given for the camera alone or the microphone alone does not
      // settle a request for both, which is asked separately.
      return Asked{"camera+microphone", "kameranızı ve mikrofonunuzu kullanmak istiyor"};
    case PermissionKind::screen:
      return Asked{"screen", "ekranınızı paylaşmak istiyor"};
    case PermissionKind::devices:
      return Asked{"devices", "bağlı kamera ve mikrofonların listesini görmek istiyor"};
    case PermissionKind::clipboard:
      return Asked{"clipboard", "panodaki içeriği okumak istiyor"};
    case PermissionKind::protected_media:
      return Asked{"protected-media", "korumalı içerik oynatmak istiyor"};
    case PermissionKind::storage_access:
      return Asked{"storage-access", "başka bir sitenin çerezlerini kullanmak istiyor"};
    case PermissionKind::multiple_downloads:
      return Asked{"downloads", "birden çok dosyayı art arda indirmek istiyor"};
    case PermissionKind::files:
      return Asked{"files", "bilgisayarınızdaki dosyaları okuyup değiştirmek istiyor"};
    case PermissionKind::pointer_lock:
    case PermissionKind::other:
      break;
  }
  return std::nullopt;
}

// Whether a frame showing `frame_address` is embedded from another site than the
// window's document at `top_address`; a frame whose site is unknown counts as one.
bool embedded_from_elsewhere(std::string_view frame_address, std::string_view top_address) {
  // Equal addresses are settled first, so a frame showing the very document of the window counts
  // as its own whatever same_site() makes of that address.
  return frame_address != top_address && !same_site(frame_address, top_address);
}

// The site key a download's answer is kept under.
std::string site_key(std::string_view address) {
  const auto site = site_of(address);
  return site ? site->scheme + "://" + site->host : host_of(address);
}

}  // namespace

// Reads no state of the policy, so the wording depends on the three arguments alone. The sentence
// is host, then the note on embedding if the frame is from another site, then the predicate of
// what_is_asked().
std::optional<std::string> WorkspacePolicy::permission_question(PermissionKind kind,
                                                                std::string_view frame_address,
                                                                std::string_view top_address) {
  const auto asked = what_is_asked(kind);
  if (!asked) return std::nullopt;
  std::string question = host_of(frame_address);
  if (embedded_from_elsewhere(frame_address, top_address)) {
    question += " (çalışma alanının içine yerleştirilmiş bir sayfa)";
  }
  question += " ";
  question += asked->text;
  question += ". İzin verilsin mi?";
  return question;
}

void WorkspacePolicy::permission(const PermissionRequest& request,
                                 std::move_only_function<void(bool)> answer) {
  State& s = *m_state;
  if (request.kind == PermissionKind::pointer_lock) {
    // A browser grants pointer lock to the page the user is working in.
    answer(!s.closed);
    return;
  }
  const auto asked = what_is_asked(request.kind);
  const auto question = permission_question(request.kind, request.frame_address, current_address());
  // Comes before the lookup of remembered answers, so a closed window refuses even what the user
  // allowed earlier. It also guards the dereferences of `asked` and `question` below.
  if (s.closed || !asked || !question) {
    answer(false);
    return;
  }
  auto key = std::make_pair(host_of(request.frame_address), std::string(asked->key));
  // Refusals are remembered like grants: a stored false is given back here without a second
  // prompt.
  if (const auto found = s.permission_answers.find(key); found != s.permission_answers.end()) {
    answer(found->second);
    return;
  }
  // Held weakly because the prompt may outlast the policy. The answer must reach the engine even
  // then; just the remembering is skipped.
  std::weak_ptr<State> weak = m_state;
  m_engine.confirm("İzin isteği", *question, {.accept = "İzin ver", .cancel = "Engelle"},
                   [weak, key = std::move(key), answer = std::move(answer)](bool allowed) mutable {
                     // Stored before answer() runs, so a request that the answer sets off at once
                     // already finds it.
                     if (auto alive = weak.lock()) alive->permission_answers[key] = allowed;
                     answer(allowed);
                   });
}

void WorkspacePolicy::script_dialog(const ScriptDialog& dialog,
                                    std::move_only_function<void(ScriptDialogAnswer)> answer) {
  State& s = *m_state;
  using Kind = ScriptDialog::Kind;
  if (s.closed || s.dialogs_stopped) {
    // Stopped dialogs are answered as a closed one would be; a page that asks before
    // it is left is left.
    answer({.accepted = dialog.kind == Kind::before_unload, .text = {}, .stop = false});
    return;
  }
  // Counts the dialogs that are shown, of whatever kind, since stopped ones returned above. The
  // first makes this 1 and gets no check box; the second makes it 2 and offers to stop.
  ++s.dialogs_of_document;
  ScriptDialogView view{
      .title = host_of(dialog.frame_address) + " sitesinin iletisi",
      .message = dialog.message,
      .with_text = dialog.kind == Kind::prompt,
      .default_text = dialog.default_text,
      .with_cancel = dialog.kind != Kind::alert,
      .offer_stop = s.dialogs_of_document >= 2,
      .stop_text = "Bu sayfanın başka iletişim kutusu açmasını engelle",
  };
  // The page's own message is replaced by our sentence here, so a page cannot word the question
  // about leaving it. The cancel button stays, as the kind is not alert.
  if (dialog.kind == Kind::before_unload) {
    view.title = host_of(dialog.frame_address);
    view.message =
        "Bu sayfadan ayrılmak istiyor musunuz? Yaptığınız değişiklikler kaydedilmemiş olabilir.";
  }
  std::weak_ptr<State> weak = m_state;
  m_engine.show_script_dialog(view,
                              [weak, answer = std::move(answer)](ScriptDialogAnswer given) mutable {
                                // Set before the answer goes back, because the page may run on and
                                // open its next dialog as soon as it has one. The dialog being
                                // answered still gets what the user chose.
                                if (auto alive = weak.lock(); alive && given.stop)
                                  alive->dialogs_stopped = true;
                                answer(std::move(given));
                              });
}

void WorkspacePolicy::download(DownloadRequest request) {
  State& s = *m_state;
  // Dropping a request without a download object here lets all later steps call save_to() and
  // cancel() without checking for null.
  if (!request.download) return;
  if (s.closed) {
    request.download->cancel();
    return;
  }
  // next_download() dereferences `started`, so it has to be filled before the request is queued.
  if (!request.started) request.started = m_now();
  // The last user action is noted on arrival, not when the turn comes. A download may wait behind
  // a dialog, and clicks made meanwhile must not make it look like one the user asked for.
  s.waiting_downloads.push_back({.request = std::move(request), .action_before = s.last_action});
  next_download();
}

// Takes the next waiting download, unless a question or save dialog is open.
void WorkspacePolicy::next_download() {
  State& s = *m_state;
  if (s.download_dialog_open || s.waiting_downloads.empty()) return;
  // The request and its action time are both taken out before pop_front() destroys the entry they
  // live in.
  DownloadRequest request = std::move(s.waiting_downloads.front().request);
  const std::optional<Clock::time_point> action = s.waiting_downloads.front().action_before;
  s.waiting_downloads.pop_front();
  const std::string top = current_address();
  // A download is its frame's: one that an embedded page of another site started by
  // itself is refused.
  const std::string& frame = request.frame_address;
  // The action must come first and be recent. With an action at 10.0 s and a start at 10.4 s, the
  // gap of 0.4 s is held against click_window; an action at 10.5 s fails the first test, where its
  // negative gap would have passed the second.
  const bool clicked = action && *action <= *request.started &&
                       *request.started - *action <= DownloadGate::click_window;
  // Judged before the gate is consulted, so an earlier "yes" for that site does not let this one
  // through. One the user clicked for goes on under the frame's own site.
  if (!clicked && !frame.empty() && embedded_from_elsewhere(frame, top)) {
    base::log_warning("a download an embedded page started by itself refused");
    request.download->cancel();
    // Nothing was opened, so no callback will continue the queue. Each such call has removed one
    // entry, which ends the recursion.
    next_download();
    return;
  }
  // Where the engine does not tell the frame, the question says so, and its answer is
  // for this download only: it cannot be another site's "yes" that the workspace's
  // later downloads ride on, nor the workspace's that an embedded page's rides on.
  const bool frame_known = !frame.empty();
  // An empty key marks an unknown frame; the callback below then records no answer.
  const std::string key = frame_known ? site_key(frame) : std::string();
  const std::string question =
      frame_known
          ? DownloadGate::question(host_of(frame))
          : host_of(top) + " sayfasındaki bir içerik dosya indirmek istiyor. İzin verilsin mi?";
  const DownloadGate::Decision decision =
      frame_known ? s.gate.decide(key, action, *request.started)
                  : (clicked ? DownloadGate::Decision::save : DownloadGate::Decision::ask);
  switch (decision) {
    case DownloadGate::Decision::save:
      // The queue is not continued here: the save dialog's callback does that once it is answered.
      ask_where_to_save(std::move(request));
      return;
    case DownloadGate::Decision::refuse:
      request.download->cancel();
      next_download();
      return;
    case DownloadGate::Decision::ask:
      break;
  }
  // Set before confirm(), so that a callback run from within that call clears it last and the
  // queue does not stay blocked.
  s.download_dialog_open = true;
  // `frame` refers into `request` and must not be read past this move. `key` and `question` are
  // strings of their own.
  auto held = std::make_shared<DownloadRequest>(std::move(request));
  std::weak_ptr<State> weak = m_state;
  m_engine.confirm("İzin isteği", question, {.accept = "İzin ver", .cancel = "Engelle"},
                   [weak, held, key](bool allowed) {
                     const auto alive = weak.lock();
                     // This download has left the queue, so close() cannot reach it and it has to
                     // be cancelled here.
                     if (!alive || alive->closed) {
                       held->download->cancel();
                       return;
                     }
                     if (!key.empty()) alive->gate.answer(key, allowed);
                     // Cleared before either way on: next_download() would return at once with it
                     // set, and ask_where_to_save() sets it again itself.
                     alive->download_dialog_open = false;
                     if (allowed) {
                       alive->owner->ask_where_to_save(std::move(*held));
                       return;
                     }
                     held->download->cancel();
                     alive->owner->next_download();
                   });
}

// Opens the save dialog; the next download waits until it is answered.
void WorkspacePolicy::ask_where_to_save(DownloadRequest request) {
  State& s = *m_state;
  s.download_dialog_open = true;
  // Keeps the last component alone, so a suggested "../../a.txt" becomes "a.txt" and cannot steer
  // the dialog out of its folder. "docs/" leaves nothing and gets the fallback name, as do "." and
  // "..".
  std::string name = std::filesystem::path(request.suggested_name).filename().string();
  if (name.empty() || name == "." || name == "..") name = "indirilen";
  auto held = std::make_shared<DownloadRequest>(std::move(request));
  std::weak_ptr<State> weak = m_state;
  m_engine.pick_save_path(
      m_engine.downloads_folder(), name, [weak, held](std::optional<std::string> path) {
        const auto alive = weak.lock();
        if (!path || !alive || alive->closed) {
          held->download->cancel();
        } else {
          held->download->save_to(*path);
          alive->owner->m_engine.show_notice(
              {.kind = WorkspaceNotice::Kind::info,
               .text =
                   downloading_text(std::filesystem::path(*path).filename().string(), std::nullopt),
               .fraction = 0.0,
               .finished_file = {}});
        }
        // Reached after a cancelled save dialog as well as a saved one, so that either lets the
        // next download have its turn.
        if (alive && !alive->closed) {
          alive->download_dialog_open = false;
          alive->owner->next_download();
        }
      });
}

void WorkspacePolicy::close() {
  State& s = *m_state;
  if (s.closed) return;
  // Set before the cancelling, so a call that comes back into the policy meanwhile already finds
  // it closed. A download whose question is still open is cancelled by that question's callback.
  s.closed = true;
  for (auto& waiting : s.waiting_downloads) waiting.request.download->cancel();
  s.waiting_downloads.clear();
}

void WorkspacePolicy::download_progress(std::string_view name, std::optional<double> fraction) {
  m_engine.show_notice({.kind = WorkspaceNotice::Kind::info,
                        .text = downloading_text(name, fraction),
                        .fraction = fraction,
                        .finished_file = {}});
}

// The sentence names just the file, while the notice carries the full path for opening it:
// "/home/a/rapor.pdf" is shown as "rapor.pdf".
void WorkspacePolicy::download_finished(const std::string& path) {
  m_engine.show_notice({.kind = WorkspaceNotice::Kind::info,
                        .text = downloaded_text(std::filesystem::path(path).filename().string()),
                        .fraction = {},
                        .finished_file = path});
}

void WorkspacePolicy::download_cancelled() {
  m_engine.show_notice({.kind = WorkspaceNotice::Kind::info,
                        .text = "İndirme iptal edildi.",
                        .fraction = {},
                        .finished_file = {}});
}

void WorkspacePolicy::download_failed(std::string_view name, std::string_view reason) {
  m_engine.show_notice({.kind = WorkspaceNotice::Kind::error,
                        .text = download_failed_text(name, reason),
                        .fraction = {},
                        .finished_file = {}});
}

}  // namespace dervalon::shell
