// generate_log --layout: the entries of each generator, rewritten in a preset's layout, must
// read back as the same records with that layout (threads aside where it has none), or the
// layout figures of bench/compare would compare different work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/LayoutWriter.h"
#include "bench/LogGenerator.h"
#include "bench/ManyKindsLog.h"
#include "core/base/Diagnostics.h"
#include "core/records/EntryParser.h"
#include "core/input/File.h"
#include "core/layout/Layout.h"

namespace {

ParseOutput parseAs(const std::string& text, const std::string& layout) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("qv-gen-layout-" + std::to_string(::getpid()) + "-" + layout + ".log");
    std::ofstream(path, std::ios::binary) << text;
    const auto file = File::open(path.string());
    std::filesystem::remove(path);
    return parseEntries(file, *Layout::preset(layout), 0);
}

TEST(GeneratorLayouts, EveryLayoutHoldsTheSameRecords) {
    setDiagnosticSink([](std::string_view) {});
    LogGeneratorOptions o;
    o.sizeBytes = 300000;
    o.days = 2;
    o.endDay = *parseDay("2026-03-04");
    std::string few, many;
    generateLog(o, [&](std::string_view b) { return few.append(b), true; });
    generateManyKindsLog(o, [&](std::string_view b) { return many.append(b), true; });
    for (const std::string* text : {&few, &many}) {
        const ParseOutput want = parseAs(*text, "default");
        ASSERT_GT(want.logs.size(), 10u);
        for (const char* layout : {"log4j", "logback", "spring", "python", "jsonl"}) {
            SCOPED_TRACE(layout);
            std::string relaid;
            relayoutBlock(*text, layout, relaid);
            const ParseOutput got = parseAs(relaid, layout);
            ASSERT_EQ(got.logs.size(), want.logs.size());
            EXPECT_EQ(got.discarded, want.discarded);
            for (size_t k = 0; k < want.logs.size(); ++k) {
                const Log& g = got.logs[k];
                const Log& w = want.logs[k];
                ASSERT_EQ(g.text, w.text);
                EXPECT_EQ(g.title, w.title);
                EXPECT_EQ(g.process, w.process);
                EXPECT_EQ(g.dateAtLine, w.dateAtLine);
                if (std::string(layout) != "python") {
                    EXPECT_EQ(g.threadAtLine, w.threadAtLine);
                }
                // An empty line after a trace is the one thing jsonl cannot keep: the end of
                // its stack trace field is trimmed.
                for (size_t o = 0; o < w.traceAtLine.size(); ++o) {
                    std::string_view expected = w.traceAtLine[o];
                    while (std::string(layout) == "jsonl" && !expected.empty() &&
                           expected.back() == '\n') {
                        expected.remove_suffix(1);
                    }
                    EXPECT_EQ(g.traceAtLine[o], expected);
                }
            }
        }
    }
    setDiagnosticSink({});
}

}  // namespace
