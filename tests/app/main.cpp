#include <QGuiApplication>

#include <gmock/gmock.h>

// View models and services run against a real Qt event loop, without windows.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
