#include "main/app_setup.hpp"

#include <signal.h>
#include <sys/stat.h>

#include "auth/auth.hpp"
#include "main/command_list.hpp"
#include "session/recovery.hpp"
#include "session/transitions.hpp"
#include "sync/sync_push.hpp"
#include "os/folders.hpp"
#include "os/open_file_limit.hpp"
#include "files/atomic_file.hpp"

namespace varnex {

FolderLookup system_folders() {
  return {[] { return os::app_data_dir(os::process_environment()); },
          [] { return os::documents_dir(os::process_environment()); }};
}

std::expected<void, FatalStop> setup_app(AppState& state, const FolderLookup& folders,
                                         const DeepLinkRoutes& routes, AppHandle& app, DeepLinkSource& links) {
  // Before any command: a snapshot or a scan holds many files at once.
  (void)os::raise_open_file_limit();
  // A write past a file size limit then fails with EFBIG, which the writer
  // answers and cleans up after, instead of ending the process mid-save.
  // Child processes start with every signal at its default.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  (void)::sigaction(SIGXFSZ, &ignore, nullptr);
  auto app_data = folders.app_data();
  if (!app_data) return std::unexpected(FatalStop{std::string(kAppDataUnresolved)});
  state.folders.app_data = std::move(*app_data);
  // Everything below is the user's own; a folder made by an older build
  // with wider bits is closed too. A failure here shows at the first write.
  if (make_folders(state.folders.app_data)) ::chmod(state.folders.app_data.c_str(), 0700);
  state.folders.documents = folders.documents();
  state.eng_dirs.init(state.folders.app_data, state.folders.documents);
  if (state.session != nullptr) {
    // A resumed active session's leftover temporaries go there too, only
    // those no writer holds.
    session::init_session_state(state.session->state, state.session->recovery, state.session->sync,
                                state.folders.app_data);
    // "Use server version" cut short by the end of the last run is finished
    // before any command sees the half-taken workspace; a failure leaves it
    // recorded, with saves refused, for the candidate to choose again.
    (void)sync::finish_interrupted_take(state.auth, *state.session, nullptr);
  }

  // Links present at start: only assignment links take effect, so the answer
  // (was it one?) changes nothing here.
  if (auto start_links = links.current_links(); start_links && routes.at_start) {
    for (const auto& link : *start_links) routes.at_start(app, link);
  }
  // The listener keeps its own copy of the route: it outlives this call.
  links.listen([later = routes.later, &app](std::string_view payload) {
    if (later) later(app, payload);
  });
  return {};
}

Core::Core(FolderLookup folders, runtime::PoolSizes sizes, std::shared_ptr<os::CredentialStore> credentials)
    : recent_errors_(clock_),
      runtime_(recent_errors_, sizes),
      version_check_(clock_),
      auth_(std::move(credentials), clock_, desktop_config_, recent_errors_),
      session_(clock_),
      lookup_(std::move(folders)),
      state_{runtime_, clock_, folders_, eng_dirs_, version_check_, recent_errors_, auth_, eng_},
      dispatcher_(table_, runtime_.workers(), recent_errors_),
      sign_out_(auth_, [this] { session::clear_session_state(session_); }) {
  state_.session = &session_;
  // The owner of stored sessions is the signed-in account; signing out puts
  // the session back to idle.
  session_.state.set_user_source([this] { return auth::current_user_id(auth_); });
  register_all_commands(table_, state_, {authored_, editor_});
  connect_deep_link_routes(routes_, state_);
}

Core::~Core() {
  // Child processes still running are ended with their groups rather than
  // waited for.
  runtime_.request_stop();
  // Workers first: their tasks may still wait on the blocking pool.
  runtime_.workers().wait_idle();
  runtime_.blocking().wait_idle();
}

std::expected<void, FatalStop> Core::setup(AppHandle& app, DeepLinkSource& links) {
  if (set_up_) return {};
  set_up_ = true;
  return setup_app(state_, lookup_, routes_, app, links);
}

}  // namespace varnex
