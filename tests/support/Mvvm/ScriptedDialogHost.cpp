/*
 * Suspends show() on the closed signal until close() stores a result and then emits it, unless a
 * preset result exists.
 */
#include "support/Mvvm/ScriptedDialogHost.h"

#include <QCoroSignal>

namespace Pelmo::Mvvm {

QCoro::Task<std::optional<QVariant>> ScriptedDialogHost::show(QString title, QObject* viewModel,
                                                              DialogOptions options) {
    requests_.append(Request{std::move(title), QPointer<QObject>(viewModel), options});
    // The outer optional says whether a preset exists; a preset of nullopt still answers at once.
    if (immediate_)
        co_return *immediate_;
    QPointer<ScriptedDialogHost> self(this);
    ++open_;
    co_await qCoro(this, &ScriptedDialogHost::closed);
    // The host may be gone on resuming, so no member may be touched before this check.
    if (!self)
        co_return std::nullopt;
    --open_;
    co_return closedWith_;
}

void ScriptedDialogHost::answerImmediately(std::optional<QVariant> result) {
    immediate_ = std::move(result);
}

void ScriptedDialogHost::close(std::optional<QVariant> result) {
    closedWith_ = std::move(result);
    emit closed();
}

} // namespace Pelmo::Mvvm
