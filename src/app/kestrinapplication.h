#pragma once

namespace kestrin {

// The program entry: sets up the application, creates the main window and runs the event loop.
int runKestrin(int argc, char *argv[]);

} // namespace kestrin
