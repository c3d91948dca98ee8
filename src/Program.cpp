/*
 * Exits at once with code 0 and ignores its arguments.
 */
#include <QtGlobal>

int main(int argc, char** argv) {
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return 0;
}
