/*
 * Links in the QML plugin and returns Program::Main's result as the exit code.
 */
#include "Core/Program.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(PelmoPlugin)

int main(int argc, char** argv) {
    return Pelmo::Program::Main(argc, argv);
}
