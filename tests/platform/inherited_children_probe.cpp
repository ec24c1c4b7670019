// Stands for a program started by a restart into an update: given --reap, it reaps the children
// it inherited, as the program does at start; then it says "ready" and runs until its input ends.
#include <cstring>
#include <iostream>
#include <string>

#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--reap") == 0) tavrine::platform::reap_inherited_children();
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
