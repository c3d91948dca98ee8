#pragma once

#include "app/Services/ApiTestSupport.h"

#include "Mvvm/MessageBus.h"
#include "ViewModels/BusTopics.h"
#include "support/Mvvm/NoticeRecorder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkReply>
#include <QStringList>
#include <QTest>

#include <string>
#include <vector>

// A page view model's surroundings: the sandbox service (through ApiTest), a private bus
// whose "MustLogin" and "Toast" messages are recorded, and a toast recorder to hand over as
// the page's toast manager.
class PageViewModelFixture : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        mustLoginSubscription = bus.subscribe<QString>(
            Pelmo::ViewModels::BusTopics::MustLogin, [this](const QString& page) { mustLogin.append(page); });
        toastSubscription = bus.subscribe<QString>(Pelmo::ViewModels::BusTopics::Toast,
                                                   [this](const QString& text) { busToasts.append(text); });
    }

    void TearDown() override {
        // A call left in flight would resume after the test, or never (a leak at exit).
        EXPECT_TRUE(settle());
        flushDeletes();
        ApiTest::TearDown();
    }

    // Waits until every REST call has had its reply delivered: each reply is a child of the
    // client's network manager until the call that sent it is done with it.
    static bool settle() {
        return QTest::qWaitFor(
            [] { return Pelmo::Services::ApiHttpClient::manager().findChildren<QNetworkReply*>().isEmpty(); },
            5000);
    }

    // Requests of one route path that reached the sandbox, e.g. "/app-api/atenant/client/jobs".
    std::vector<Pelmo::Sandbox::RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<Pelmo::Sandbox::RecordedRequest> matching;
        for (auto& request : sandbox.requests()) {
            if (request.path == path)
                matching.push_back(request);
        }
        return matching;
    }

    // Waits (on the event loop) until the sandbox answered `count` requests of `path`.
    bool waitForAnswers(const std::string& path, std::size_t count) {
        return QTest::qWaitFor(
            [&] {
                std::size_t answered = 0;
                for (const auto& request : requestsTo(path))
                    answered += request.status != 0 ? 1 : 0;
                return answered >= count;
            },
            5000);
    }

    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static constexpr const char* kJobs = "/app-api/atenant/client/jobs";
    static constexpr const char* kJobsCancel = "/app-api/atenant/client/jobs/cancel";
    static constexpr const char* kDevices = "/app-api/atenant/client/devices";
    static constexpr const char* kDevicesCancel = "/app-api/atenant/client/devices/cancel";

    Pelmo::Mvvm::MessageBus bus;
    Pelmo::Mvvm::NoticeRecorder toasts;
    QStringList mustLogin;
    QStringList busToasts;
    Pelmo::Mvvm::MessageBus::Subscription mustLoginSubscription;
    Pelmo::Mvvm::MessageBus::Subscription toastSubscription;
};
