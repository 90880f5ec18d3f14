#include "Program.h"

int main(int argc, char** argv) {
    return RunVelunar(argc, argv);
}
