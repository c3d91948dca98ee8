/*
 * Stands in for the settings, feedback and scan page view models with plain state and commands
 * that only note their runs. Each page object creates its commands with itself as parent, so they
 * are deleted together with it. A run started by a layout reaches the lambda in RecordingCommand,
 * which appends the parameter and signals the change, and a test reads the list back through the
 * parameters property.
 */
#pragma once

#include "Mvvm/Command.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace PelmoTest {

// A command that records each run's parameter.
class RecordingCommand : public Pelmo::Mvvm::Command {
    Q_OBJECT
    Q_PROPERTY(QVariantList parameters MEMBER parameters_ NOTIFY parametersChanged)

public:
    // The base is built before parameters_, so the lambda may only be stored during construction;
    // running it there would touch a list that does not exist yet.
    explicit RecordingCommand(QObject* parent = nullptr)
        : Pelmo::Mvvm::Command(
              [this](const QVariant& parameter) {
                  parameters_.append(parameter);
                  emit parametersChanged();
              },
              {}, parent) {}

signals:
    void parametersChanged();

private:
    QVariantList parameters_;
};

// The settings page's members; loadSetting sets AutoStart the way loading the settings does,
// without running the change command.
class FakeSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool AutoStart MEMBER autoStart_ NOTIFY AutoStartValueChanged)
    Q_PROPERTY(QString VersionTip MEMBER versionTip_ NOTIFY VersionTipChanged)
    Q_PROPERTY(PelmoTest::RecordingCommand* AutoStartChangedCommand MEMBER autoStartChanged_ CONSTANT)
    Q_PROPERTY(PelmoTest::RecordingCommand* CheckUpdates MEMBER checkUpdates_ CONSTANT)

public:
    explicit FakeSettingsViewModel(QObject* parent = nullptr)
        : QObject(parent), autoStartChanged_(new RecordingCommand(this)),
          checkUpdates_(new RecordingCommand(this)) {}

    Q_INVOKABLE void loadSetting(bool value) {
        // An unchanged value emits nothing: with AutoStart false, loadSetting(false) stays silent
        // and loadSetting(true) signals once.
        if (autoStart_ == value)
            return;
        autoStart_ = value;
        emit AutoStartValueChanged();
    }

signals:
    void AutoStartValueChanged();
    // Emitted by the setter that moc generates for the MEMBER property, and only when the written
    // text differs.
    void VersionTipChanged();

private:
    bool autoStart_ = false;
    QString versionTip_;
    RecordingCommand* autoStartChanged_;
    RecordingCommand* checkUpdates_;
};

// The feedback page's members; Submit records runs that must never come.
class FakeFeedbackViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList FeedbackTypes MEMBER feedbackTypes_ CONSTANT)
    Q_PROPERTY(PelmoTest::RecordingCommand* Submit MEMBER submit_ CONSTANT)
    Q_PROPERTY(bool IsLoading MEMBER isLoading_ NOTIFY IsLoadingChanged)

public:
    explicit FakeFeedbackViewModel(QObject* parent = nullptr)
        : QObject(parent), submit_(new RecordingCommand(this)) {}

signals:
    void IsLoadingChanged();

private:
    // The first entry is the prompt to choose, so the five real types have indexes 1 to 5.
    QStringList feedbackTypes_{QStringLiteral("请选择"),   QStringLiteral("打印问题"),
                               QStringLiteral("设备故障"), QStringLiteral("计费问题"),
                               QStringLiteral("功能建议"), QStringLiteral("其他")};
    RecordingCommand* submit_;
    bool isLoading_ = false;
};

// The scan page's one command.
class FakeScanViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PelmoTest::RecordingCommand* OpenFolder MEMBER openFolder_ CONSTANT)

public:
    explicit FakeScanViewModel(QObject* parent = nullptr)
        : QObject(parent), openFolder_(new RecordingCommand(this)) {}

private:
    RecordingCommand* openFolder_;
};

} // namespace PelmoTest
