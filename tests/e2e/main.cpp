#include <QCoreApplication>

#include <gmock/gmock.h>

// The tests start the real program as child processes and listen on its pipe, which needs an
// event loop but no display.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
