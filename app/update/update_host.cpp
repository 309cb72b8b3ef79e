// The update host: the update objects' owner and the update dialog's state.

#include "app/update/update_host.h"

#include "app/i18n/i18n.h"
#include "app/update/update_store.h"
#include "app/update/update_texts.h"

namespace korvane {

// The start-up task begins running inside this constructor and is kept so that dispose() can await
// it. Until it has built the coordinator, app changes can already arrive, which is why the slots
// test coordinator_ first.
UpdateHost::UpdateHost(AppForUpdates& app, UpdateHostSetup setup, QObject* parent)
    : UpdateHostState(parent), app_(app), setup_(std::move(setup)) {
    QObject::connect(&app_, &AppForUpdates::changed, this, &UpdateHost::appChanged);
    timer_.setInterval(setup_.checkInterval);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        if (started_ && coordinator_) {
            (void)coordinator_->check(true, true);
        }
    });
    initialization_.emplace(initialize());
}

// The start-up task holds its own reference to this flag, so it can still read it after the host
// is gone and stop there.
UpdateHost::~UpdateHost() {
    *alive_ = false;
    stop();
}

// Runs from both dispose() and the destructor, so it must bear being called twice. The signals are
// cut before the coordinator is disposed, so nothing it emits while ending reaches the host.
void UpdateHost::stop() {
    disposed_ = true;
    timer_.stop();
    QObject::disconnect(&app_, nullptr, this, nullptr);
    if (coordinator_) {
        QObject::disconnect(coordinator_.get(), nullptr, this, nullptr);
        coordinator_->dispose();
    }
}

// The objects stay allocated after this task ends and go only with the host, so coordinator() and
// repository() still give valid pointers until then.
QCoro::Task<> UpdateHost::dispose() {
    stop();
    // The start-up's native calls run on workers of their own: they end
    // before the host does, and the start-up stops after them.
    if (initialization_) {
        co_await *initialization_;
    }
    if (coordinator_) {
        auto finishing = coordinator_->finish();
        co_await finishing;
    }
    // Requests made on the repository directly, too.
    if (repository_) {
        repository_->cancel();
        auto ending = repository_->ended();
        co_await ending;
    }
}

QCoro::Task<> UpdateHost::initialize() {
    // The host may go away during any wait; nothing of it is touched then.
    const std::shared_ptr<bool> alive = alive_;
    try {
        UpdateConfig config = setup_.config();
        auto adapter = setup_.adapter();
        auto asking = adapter->identity();
        const InstalledIdentity identity = co_await asking;
        auto askingCapabilities = adapter->capabilities();
        const UpdateCapabilities capabilities = co_await askingCapabilities;
        // The adapter is held in a local up to here, so neither wait before this needs a member of
        // the host. The flag is tested first because disposed_ is itself a member and must not be
        // read once the host is destroyed.
        if (!*alive || disposed_) {
            co_return;
        }
        auto opening = setup_.storeFile ? UpdateStore::open(*setup_.storeFile) : UpdateStore::open();
        auto store = co_await opening;
        if (!*alive || disposed_) {
            co_return;
        }
        // The repository refers to the store, and the coordinator to all three objects, so they
        // are built in this order. The header declares them in the same order, which destroys the
        // coordinator first.
        adapter_ = std::move(adapter);
        store_ = std::move(store);
        repository_ = std::make_unique<UpdateRepository>(
            std::move(config), identity, *store_, [this] { return route(); },
            UpdateHttpOptions{setup_.extraCaFiles, setup_.limits, setup_.timings.clock});
        const auto test = [this] { return canPrompt(); };
        const auto automatic = [this](UpdateCoordinator::InstallStep step) {
            return app_.prepare(std::move(step), true);
        };
        const auto manual = [this](UpdateCoordinator::InstallStep step) {
            return app_.prepare(std::move(step), false);
        };
        coordinator_ = std::make_unique<UpdateCoordinator>(UpdateCoordinator::Parts{
            .adapter = *adapter_,
            .repository = *repository_,
            .store = *store_,
            .capabilities = capabilities,
            .identity = identity,
            .canAutoInstall = test,
            .canPrompt = test,
            .prepareAutomatic = automatic,
            .prepareManual = manual,
            .stagingFolder = setup_.stagingFolder.value_or(UpdateCoordinator::defaultStagingFolder()),
            .timings = setup_.timings});
        QObject::connect(coordinator_.get(), &UpdateCoordinator::changed, this, &UpdateHost::coordinatorChanged);
        QObject::connect(coordinator_.get(), &UpdateCoordinator::handedOff, this, &UpdateHost::handedOff);
        // Recorded before any later app change is handled, so that appChanged() ends requests only
        // when the route differs from this one.
        lastRoute_ = routeText();
        // Called by hand because the coordinator may already know of a required version, and no
        // signal from before the connection above would have been heard.
        coordinatorChanged();
        initializing_ = false;
        // The app may have settled during the waits above, and then no further change need come to
        // start the coordinator.
        initializeWhenReady();
        timer_.start();
        emit changed();
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        // No coordinator: no check ever runs; the dialog says why.
        coordinator_.reset();
        unavailableMessage_ = korvane::tr(QString::fromUtf8(updateText::unavailableBuild));
        initializing_ = false;
        emit changed();
    }
}

QString UpdateHost::route() const {
    const ConnectionRoute route = app_.route();
    if (route.kind == ConnectionRoute::Kind::unsettled) {
        throw UpdateFailure(
            korvane::tr(QStringLiteral("Wait for the connection to settle before checking for updates."))
                .toStdString());
    }
    if (route.kind == ConnectionRoute::Kind::direct) {
        return QStringLiteral("DIRECT");
    }
    if (!route.port) {
        throw UpdateFailure(
            korvane::tr(QStringLiteral("The active proxy is unavailable. Retry after disconnecting.")).toStdString());
    }
    return QStringLiteral("PROXY 127.0.0.1:%1").arg(*route.port);
}

// Serves the coordinator as the test for both prompts and automatic installs, so each condition
// added here holds back both.
bool UpdateHost::canPrompt() const {
    return !disposed_ && foreground_ && !dialogOpen_ && app_.route().kind == ConnectionRoute::Kind::direct &&
           !app_.preparing() && homeOnTop_;
}

void UpdateHost::initializeWhenReady() {
    // Not before an automatic connection at start has begun: it would cancel the check.
    if (started_ || !coordinator_ || !app_.settled()) {
        return;
    }
    started_ = true;
    (void)coordinator_->initialize();
}

// Gives both refusals of route() the same text, so passing from an unsettled connection to a proxy
// without a port does not count as a route change.
QString UpdateHost::routeText() const {
    try {
        return route();
    } catch (...) {
        return QStringLiteral("unavailable");
    }
}

void UpdateHost::appChanged() {
    // Requests of the old route end first, so that the start-up check that
    // may begin now is not cancelled by its own route.
    const QString text = routeText();
    if (coordinator_ && lastRoute_ != text) {
        // Stored before the coordinator is told, so a nested app change on the same route does not
        // end the requests again. Going from "DIRECT" through "unavailable" to a proxy counts as
        // two changes.
        lastRoute_ = text;
        coordinator_->routeChanged();
    }
    initializeWhenReady();
    emit changed();
    if (coordinator_) {
        (void)coordinator_->considerPrompt();
    }
}

void UpdateHost::coordinatorChanged() {
    if (disposed_ || !coordinator_) {
        return;
    }
    // Set before the prompt is looked at, because show() refuses while an update is required. A
    // coordinator without a required version clears the flag again, here and in the app.
    required_ = coordinator_->requiredVersion().has_value();
    app_.setRequired(required_);
    if (coordinator_->promptRequested()) {
        coordinator_->consumePrompt();
        show();
    }
    emit changed();
}

void UpdateHost::setForeground(bool foreground) {
    foreground_ = foreground;
}

// Unlike setForeground(true), this also starts a check. The flag is set first, so that canPrompt()
// no longer refuses for being in the background when that check ends.
void UpdateHost::resumed() {
    foreground_ = true;
    if (started_ && coordinator_) {
        (void)coordinator_->check(true, true);
    }
}

void UpdateHost::setHomeOnTop(bool onTop) {
    homeOnTop_ = onTop;
}

void UpdateHost::show() {
    if (dialogOpen_ || required_) {
        return;
    }
    dialogOpen_ = true;
    emit changed();
}

void UpdateHost::close() {
    if (required_ || (coordinator_ && coordinator_->phase() == UpdatePhase::preparingInstall)) {
        return;
    }
    // Passed on while dialogOpen_ is still true, so canPrompt() refuses a new prompt until the
    // dismissal has been handed over. This happens without a candidate too.
    if (coordinator_) {
        (void)coordinator_->later();
    }
    dialogOpen_ = false;
    emit changed();
}

} // namespace korvane
