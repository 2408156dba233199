// SPDX-License-Identifier: GPL-3.0-or-later
// Times a program's start to its first window on the X display, and optionally its exit:
//
//   kestrin_startwait [--cpus LIST] [--title TEXT] [--exit] [--settle MS] -- COMMAND [ARG...]
//
// It watches the root window for windows being mapped before it starts COMMAND (pinned to the
// processors in LIST, "2,3" or "2-3", when given), so the time runs from just before the exec to
// the MapNotify of a top-level window titled TEXT (default "Kestrin! v1.0"), read by the X server's
// own account of events rather than by polling. It then reads the program's resident memory and
// its peak (VmRSS, VmHWM). With --exit it waits MS milliseconds (default 500), sends SIGTERM and
// times the exit to the reaping of the process. One line, key=value:
//
//   start_ms=41.2 rss_kib=52340 hwm_kib=53012 exit_ms=3.1 code=0

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool parseCpus(const char *list, cpu_set_t &set)
{
    CPU_ZERO(&set);
    std::string text(list);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(at, end - at);
        const size_t dash = part.find('-');
        char *rest = nullptr;
        const long first = std::strtol(part.c_str(), &rest, 10);
        long last = first;
        if (dash != std::string::npos)
            last = std::strtol(part.c_str() + dash + 1, &rest, 10);
        if (first < 0 || last < first || last >= CPU_SETSIZE)
            return false;
        for (long cpu = first; cpu <= last; ++cpu)
            CPU_SET(static_cast<int>(cpu), &set);
        at = end + 1;
    }
    return CPU_COUNT(&set) > 0;
}

std::string windowTitle(xcb_connection_t *c, xcb_window_t window, xcb_atom_t netWmName,
                        xcb_atom_t utf8)
{
    for (const auto &[property, type] :
         {std::pair{netWmName, utf8},
          std::pair<xcb_atom_t, xcb_atom_t>{XCB_ATOM_WM_NAME, XCB_ATOM_STRING}}) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, type, 0, 256), nullptr);
        if (!reply)
            continue;
        const std::string title(static_cast<const char *>(xcb_get_property_value(reply)),
                                static_cast<size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        if (!title.empty())
            return title;
    }
    return {};
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

long statusKib(pid_t pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

int usage()
{
    std::fprintf(stderr, "usage: kestrin_startwait [--cpus LIST] [--title TEXT] [--exit] "
                         "[--settle MS] -- COMMAND [ARG...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string title = "Kestrin! v1.0";
    bool timeExit = false;
    int settleMs = 500;
    bool pin = false;
    cpu_set_t cpus;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--exit") {
            timeExit = true;
        } else if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (arg == "--settle" && i + 1 < argc) {
            settleMs = std::atoi(argv[++i]);
        } else if (arg == "--cpus" && i + 1 < argc) {
            if (!parseCpus(argv[++i], cpus))
                return usage();
            pin = true;
        } else {
            return usage();
        }
    }
    if (i >= argc)
        return usage();

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "kestrin_startwait: no X display\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    xcb_flush(c);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        if (pin && sched_setaffinity(0, sizeof cpus, &cpus) != 0)
            std::perror("sched_setaffinity");
        execvp(argv[i], argv + i);
        std::perror("execvp");
        _exit(127);
    }

    // Waits for the window, giving up when the program ends first or after 120 seconds.
    double startMs = -1;
    const Clock::time_point deadline = start + std::chrono::seconds(120);
    while (startMs < 0 && Clock::now() < deadline) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "kestrin_startwait: the program ended before its window showed\n");
            return 1;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, 100);
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const Clock::time_point seen = Clock::now();
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (!map->override_redirect &&
                    windowTitle(c, map->window, netWmName, utf8) == title)
                    startMs = msBetween(start, seen);
            }
            std::free(event);
        }
    }
    if (startMs < 0) {
        std::fprintf(stderr, "kestrin_startwait: no window titled \"%s\"\n", title.c_str());
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 1;
    }
    const long rss = statusKib(child, "VmRSS");
    const long hwm = statusKib(child, "VmHWM");
    std::printf("start_ms=%.2f rss_kib=%ld hwm_kib=%ld", startMs, rss, hwm);

    if (timeExit) {
        usleep(static_cast<useconds_t>(settleMs) * 1000);
        const Clock::time_point asked = Clock::now();
        kill(child, SIGTERM);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        std::printf(" exit_ms=%.2f code=%d", msBetween(asked, Clock::now()),
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    } else {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    std::printf("\n");
    xcb_disconnect(c);
    return 0;
}
