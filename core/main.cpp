// Placeholder until its owner fills it in.
#include "window/form1.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::puts("Kestrune is not ready to play yet.");
    return 0;
}
