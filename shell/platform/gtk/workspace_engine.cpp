/*
 * Carries out the workspace policy's decisions on the web view, the notice bar and the dialogs,
 * mostly by passing each call on to the matching part. Questions to the user take a `done`
 * callback that is moved along to the dialog, so the answer comes back through it rather than as a
 * return value. The two timers are the state kept here: each is a one-shot GLib source that
 * reports to the policy through `timer_fired`.
 */
#include "shell/platform/gtk/workspace_engine.hpp"

#include "base/log.hpp"
#include "shell/platform/gtk/guarded.hpp"
#include "shell/platform/gtk/notice_bar.hpp"
#include "shell/platform/gtk/script_dialogs.hpp"

namespace dervalon::shell::gtk {

// The slot order, retry and then hang, is what timer() indexes by. Each slot points back to this
// engine, so the engine must stay at the same address.
WebKitWorkspaceEngine::WebKitWorkspaceEngine(Parts parts)
    : m_parts(std::move(parts)),
      m_timers{Timer{this, WorkspaceTimer::retry, 0}, Timer{this, WorkspaceTimer::hang, 0}} {}

WebKitWorkspaceEngine::~WebKitWorkspaceEngine() {
  // A source left running would fire with a pointer into the destroyed timers.
  for (const Timer& each : m_timers) {
    if (each.source != 0) g_source_remove(each.source);
  }
}

std::string WebKitWorkspaceEngine::address() const {
  const char* uri = webkit_web_view_get_uri(m_parts.view);
  return uri != nullptr ? uri : "";
}

void WebKitWorkspaceEngine::load(const std::string& address) {
  webkit_web_view_load_uri(m_parts.view, address.c_str());
}

void WebKitWorkspaceEngine::reload() { webkit_web_view_reload(m_parts.view); }

void WebKitWorkspaceEngine::go_back() { webkit_web_view_go_back(m_parts.view); }

// The view reports `address` as its URI while it shows `html`, so address() returns that and not a
// blank page.
void WebKitWorkspaceEngine::show_page(const std::string& html, const std::string& address) {
  webkit_web_view_load_alternate_html(m_parts.view, html.c_str(), address.c_str(), nullptr);
}

// Ends the whole process instead of asking the page to stop, which also works on a page that no
// longer responds.
void WebKitWorkspaceEngine::end_page() { webkit_web_view_terminate_web_process(m_parts.view); }

void WebKitWorkspaceEngine::close_script_dialogs() { m_parts.script_dialogs.close_all(); }

void WebKitWorkspaceEngine::open_with_system(const std::string& address) {
  if (auto opened = m_parts.shell.open_with_system(address); !opened) {
    base::log_warning("cannot open " + address + ": " + opened.error());
  }
}

void WebKitWorkspaceEngine::show_notice(const WorkspaceNotice& notice) {
  m_parts.notices.show(notice);
}

WebKitWorkspaceEngine::Timer& WebKitWorkspaceEngine::timer(WorkspaceTimer which) {
  return m_timers[which == WorkspaceTimer::retry ? 0 : 1];
}

// Starting a running timer restarts it with the new wait, so each kind has at most one source. The
// wait must fit a guint: 2 s is passed as 2000, while a negative one would wrap to a huge value.
void WebKitWorkspaceEngine::start_timer(WorkspaceTimer which, std::chrono::milliseconds wait) {
  Timer& t = timer(which);
  if (t.source != 0) g_source_remove(t.source);
  t.source = g_timeout_add(
      static_cast<guint>(wait.count()),
      [](gpointer data) -> gboolean {
        auto* ran_out = static_cast<Timer*>(data);
        // Cleared before the call: if `timer_fired` starts this timer again, clearing afterwards
        // would lose the new source's id, and neither stop_timer nor the destructor could remove
        // it.
        ran_out->source = 0;
        guarded("timer", [&] { ran_out->engine->m_parts.timer_fired(ran_out->which); });
        return G_SOURCE_REMOVE;
      },
      &t);
}

void WebKitWorkspaceEngine::stop_timer(WorkspaceTimer which) {
  Timer& t = timer(which);
  if (t.source != 0) g_source_remove(t.source);
  t.source = 0;
}

void WebKitWorkspaceEngine::confirm(std::string title, std::string message, ConfirmButtons buttons,
                                    std::move_only_function<void(bool)> done) {
  m_parts.shell.dialogs().confirm(m_parts.label, std::move(title), std::move(message),
                                  std::move(buttons), std::move(done));
}

void WebKitWorkspaceEngine::show_script_dialog(
    const ScriptDialogView& view, std::move_only_function<void(ScriptDialogAnswer)> done) {
  m_parts.script_dialogs.show(view, std::move(done));
}

void WebKitWorkspaceEngine::pick_save_path(
    std::string folder, std::string name,
    std::move_only_function<void(std::optional<std::string>)> done) {
  m_parts.shell.dialogs().pick_save_path(m_parts.label, std::move(folder), std::move(name),
                                         std::move(done));
}

std::string WebKitWorkspaceEngine::downloads_folder() const {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // GLib gives null when no download folder is configured; the home folder is used then.
  return folder != nullptr ? folder : g_get_home_dir();
}

}  // namespace dervalon::shell::gtk
