// Prints the program's arguments as the publisher reads them, one a line,
// every byte outside printable ASCII as \xHH, for SystemWindowsTest.

#include "platform/System.h"

#include <cstdio>

int main(int argc, char** argv) {
    for (const std::string& argument : platform::programArguments(argc, argv)) {
        for (const char c : argument) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte > 0x7e || byte == '\\') {
                std::printf("\\x%02X", byte);
            } else {
                std::putchar(byte);
            }
        }
        std::putchar('\n');
    }
    return 0;
}
