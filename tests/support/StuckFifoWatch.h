#pragma once

#include <chrono>
#include <string>

namespace TestSupport {

// Code that wrongly waits on a FIFO (in open(), read() or write()) would stall its test until the test's
// time limit, with nothing said. The watch looks at the FIFOs in the folders it is given; when someone
// is still at one long after it was made, it opens the FIFO's other end, so that the wait ends, and
// fails the running test naming the FIFO. One watch per test process, started by the test main.
class StuckFifoWatch {
public:
    static void start(std::chrono::seconds patience);
    // Whether someone had to be let go; the test main then fails, also when the test had already ended.
    static bool releasedAny();
    // Folders of this process whose FIFOs are watched (a folder may be given more than once).
    static void add(const std::string& folder);
    static void remove(const std::string& folder);
};

} // namespace TestSupport
