// soak_engine FILE [SWITCHES]
// Loads FILE through the document model on a plain main loop, as the report does, then
// chooses another starting day SWITCHES times (default 20), each time waiting for the new
// list, and prints the resident memory (VmRSS), its peak (VmHWM) and the heap's share of it
// (RssAnon) after the first load and after every switch. The first and the last switch choose the
// same day, the first of the file, so that their lists are alike; the ones between walk the other
// days. PASS (exit 0) when the memory after the last switch is within 10% of the memory after the
// first; FAIL (exit 1) otherwise; exit 2 when the file does not load.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/document/Data.h"
#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"

namespace {

struct Memory {
    long rssKb = -1;
    long peakKb = -1;
    long anonKb = -1;  // the heap's share, without the mapped file's pages
};

Memory memoryNow() {
    Memory m;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            m.rssKb = std::stol(line.substr(6));
        } else if (line.rfind("VmHWM:", 0) == 0) {
            m.peakKb = std::stol(line.substr(6));
        } else if (line.rfind("RssAnon:", 0) == 0) {
            m.anonKb = std::stol(line.substr(8));
        }
    }
    return m;
}

void print(const char* when, const Memory& m, const Data& data) {
    const Data::LoadResult r = data.loadResult();
    std::printf(
        "%-22s VmRSS %7.1f MB  VmHWM %7.1f MB  RssAnon %7.1f MB  (lines %lld, records %lld)\n",
        when, m.rssKb / 1024.0, m.peakKb / 1024.0, m.anonKb / 1024.0,
        static_cast<long long>(r.lines), static_cast<long long>(r.logs));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: soak_engine FILE [SWITCHES]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int switches = argc == 3 ? std::atoi(argv[2]) : 20;
    if (switches < 2) {
        std::fprintf(stderr, "soak_engine: SWITCHES must be 2 or more\n");
        return 2;
    }

    setDiagnosticSink([](std::string_view) {});
    LoopDispatcher dispatcher;
    installDispatcher(&dispatcher);
    bool failed = false;
    Services services;
    services.alert = [&](const std::string& message) {
        std::fprintf(stderr, "soak_engine: %s\n", message.c_str());
        failed = true;
        dispatcher.stop();
    };

    Data data(std::move(services));
    int done = -1;  // switches done; -1 until the first load is in
    Memory afterFirst, afterLast;
    std::vector<EquatableDate> days;
    const auto dayOf = [&](int k) {
        return k == 1 || k == switches ? days.front()
                                       : days[static_cast<size_t>(k * 5) % days.size()];
    };
    data.addObserver([&](Data::Property property) {
        if (property != Data::Property::status || data.status() != Data::Status::loaded) {
            return;
        }
        ++done;
        if (done == 0) {
            days = data.loadingDatesData().shortDatesList;
            print("after the first load", memoryNow(), data);
        } else if (done == 1) {
            afterFirst = memoryNow();
            print("after switch 1", afterFirst, data);
        } else if (done == switches) {
            afterLast = memoryNow();
            print(("after switch " + std::to_string(switches)).c_str(), afterLast, data);
            dispatcher.stop();
            return;
        } else {
            print(("after switch " + std::to_string(done)).c_str(), memoryNow(), data);
        }
        data.setStartingDate(dayOf(done + 1));
        data.loadLogs(false);
    });
    data.loadFile(path);
    dispatcher.run();
    dispatcher.joinBackground();
    installDispatcher(nullptr);
    if (failed || done < switches) {
        return 2;
    }

    const double change = 100.0 * (afterLast.rssKb - afterFirst.rssKb) / afterFirst.rssKb;
    const bool pass = change <= 10.0 && change >= -10.0;
    std::printf("memory after switch %d is %+.1f%% of that after switch 1: %s\n", switches, change,
                pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
