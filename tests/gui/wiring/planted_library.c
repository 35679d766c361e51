// Loaded in place of a library the program needs: says so and ends the program at once.
#include <unistd.h>

__attribute__((constructor)) static void planted(void) {
    static const char text[] = "kestrune: the planted library was loaded\n";
    if (write(2, text, sizeof text - 1) < 0) {
    }
    _exit(99);
}
