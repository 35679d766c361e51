// virtual_pointer: a pointer for a headless wlroots compositor (whose seat has none), through
// its virtual-pointer protocol. One run is one gesture, so that the device lives from its
// first motion to its last release:
//
//   virtual_pointer WIDTH HEIGHT STEP...
//     move X Y      the pointer to X,Y of the WIDTH x HEIGHT layout
//     down / up     the left button pressed / released
//     middle        a middle click
//     right         a right click
//     wheel up|down one notch of a mouse wheel
//     wait MS       a pause (clients see the device and the events in their own time)
//
// Exits 1 with a message when the compositor has no such protocol or a step is malformed.

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <wayland-client.h>

namespace {

constexpr uint32_t kLeftButton = 0x110;   // BTN_LEFT
constexpr uint32_t kMiddleButton = 0x112; // BTN_MIDDLE
constexpr uint32_t kRightButton = 0x111;  // BTN_RIGHT
// A wheel's notch as libinput reports it: 15 degrees, one discrete step; negative is up.
constexpr int kNotchDegrees = 15;

zwlr_virtual_pointer_manager_v1* manager = nullptr;
wl_seat* seat = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat == nullptr)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {global, globalRemoved};

uint32_t nowMilliseconds() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= high;
}

int usage(const char* why) {
    std::fprintf(stderr, "virtual_pointer: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    long width = 0, height = 0;
    if (argc < 3 || !number(argv[1], 1, 100000, width) || !number(argv[2], 1, 100000, height))
        return usage("usage: virtual_pointer WIDTH HEIGHT "
                     "[move X Y|down|up|middle|right|wheel up|wheel down|wait MS]...");
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return usage("no Wayland display");
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (manager == nullptr)
        return usage("the compositor offers no zwlr_virtual_pointer_manager_v1");
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);

    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        long a = 0, b = 0;
        if (step == "move" && i + 2 < argc && number(argv[i + 1], 0, width, a) &&
            number(argv[i + 2], 0, height, b)) {
            zwlr_virtual_pointer_v1_motion_absolute(
                pointer, nowMilliseconds(), static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                static_cast<uint32_t>(width), static_cast<uint32_t>(height));
            zwlr_virtual_pointer_v1_frame(pointer);
            i += 2;
        } else if (step == "down" || step == "up") {
            zwlr_virtual_pointer_v1_button(pointer, nowMilliseconds(), kLeftButton,
                                           step == "down" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                          : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (step == "middle" || step == "right") {
            const uint32_t button = step == "middle" ? kMiddleButton : kRightButton;
            zwlr_virtual_pointer_v1_button(pointer, nowMilliseconds(), button,
                                           WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(pointer, nowMilliseconds(), button,
                                           WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (step == "wheel" && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "up") == 0 || std::strcmp(argv[i + 1], "down") == 0)) {
            const int sign = std::strcmp(argv[i + 1], "up") == 0 ? -1 : 1;
            zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
            zwlr_virtual_pointer_v1_axis_discrete(pointer, nowMilliseconds(),
                                                  WL_POINTER_AXIS_VERTICAL_SCROLL,
                                                  wl_fixed_from_int(sign * kNotchDegrees), sign);
            zwlr_virtual_pointer_v1_frame(pointer);
            ++i;
        } else if (step == "wait" && i + 1 < argc && number(argv[i + 1], 0, 60000, a)) {
            wl_display_roundtrip(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(a));
            ++i;
        } else {
            return usage(("a step it does not know: " + step).c_str());
        }
        if (wl_display_roundtrip(display) < 0)
            return usage("the compositor closed the connection");
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
