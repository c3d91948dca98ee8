#pragma once

#include <QJSEngine>
#include <QObject>
#include <QString>

#include <exception>

namespace Pelmo::Converters {

// Runs a converter for a binding: an error it throws becomes a script error of the calling
// binding (when the owner lives in a QML engine), and the binding gets `fallback`.
template <class Result, class Function>
Result callForScript(const QObject* owner, Function&& function, Result fallback) {
    try {
        return function();
    } catch (const std::exception& error) {
        if (QJSEngine* engine = qjsEngine(owner))
            engine->throwError(QString::fromUtf8(error.what()));
        return fallback;
    }
}

} // namespace Pelmo::Converters
