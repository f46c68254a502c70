// The document model's side of files that change after they were read, of archives and
// UTF-16 text: what it loads, what it publishes while it opens them, and what it says
// when they cannot be decoded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Archives.h"
#include "core/document/Data.h"
#include "core/document/RecordList.h"
#include "TestSupport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Status = Data::Status;

std::string entry(const std::string& day, const std::string& level, const std::string& message,
                  const std::string& thread = "main") {
    return day + " 10:00:00,000 [" + level + "] [" + thread + "] [Worker] - " + message + "\n";
}

// Three days of errors with traces, warnings and INFO lines.
std::string threeDays() {
    std::string text;
    for (int day = 2; day <= 4; ++day) {
        const std::string d = "2026-03-0" + std::to_string(day);
        for (int i = 0; i < 40; ++i) {
            text += entry(d, "ERROR", "request " + std::to_string(i % 7) + " failed",
                          "t" + std::to_string(i % 3));
            text += "java.lang.IllegalStateException: state " + std::to_string(i) + "\n";
            text += "\tat com.example.Worker.run(Worker.java:" + std::to_string(i) + ")\n";
            text += entry(d, i % 2 ? "WARN" : "INFO", "slow reply " + std::to_string(i));
        }
    }
    return text;
}

// Everything a record shows, its details and traces included, as owned text.
std::vector<std::string> snapshot(const std::vector<Log>& logs) {
    std::vector<std::string> rows;
    for (const Log& log : logs) {
        std::string row = std::string(Log::rawValue(log.title)) + "|" + std::string(log.process) +
                          "|" + std::string(log.text);
        for (size_t o = 0; o < log.lineNum.size(); ++o) {
            row += "|" + std::to_string(log.lineNum[o]) + "@" + std::to_string(log.dateAtLine[o]) +
                   " " + std::string(log.threadAtLine[o]) + ": " + std::string(log.traceAtLine[o]);
        }
        rows.push_back(row);
    }
    return rows;
}

struct Loaded {
    std::vector<std::string> lastDay;
    std::vector<std::string> wholeFile;
};

struct ArchivePipeline : ::testing::Test {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;

    // Loads the file, then parses it again from its first day.
    Loaded load(Data& data, const std::string& path) {
        data.loadFile(path);
        dispatcher.drain();
        EXPECT_EQ(data.status(), Status::loaded);
        Loaded loaded{snapshot(data.logArray()), {}};
        data.setStartingDate(data.loadingDatesData().shortDatesList.front());
        data.loadLogs();
        dispatcher.drain();
        loaded.wholeFile = snapshot(data.logArray());
        return loaded;
    }
};

using FrozenRecords = ArchivePipeline;

// The records on view, and those of a later parse from another day, stay exactly as the
// file was when it was read, whatever is done to it in between.
TEST_F(FrozenRecords, RecordsDetailsAndTracesStayAsRead) {
    const std::string text = threeDays();
    Data reference;
    TempFile pristine(text);
    const Loaded expected = load(reference, pristine.path());
    ASSERT_FALSE(expected.lastDay.empty());
    ASSERT_NE(expected.wholeFile, expected.lastDay);

    struct Change {
        const char* name;
        std::function<void(const std::string&)> apply;
    };
    const Change changes[] = {
        {"first bytes rewritten",
         [](const std::string& path) {
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f << "XXXX-XX-XX XX:XX:XX,XXX [FATAL]";
         }},
        {"appended",
         [](const std::string& path) {
             std::ofstream(path, std::ios::app) << entry("2026-03-05", "FATAL", "later");
         }},
        {"truncated", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
        {"cut in the middle of a trace",
         [&](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), text.size() / 2), 0); }},
        {"deleted", [](const std::string& path) { std::filesystem::remove(path); }},
        {"replaced",
         [](const std::string& path) {
             std::ofstream(path + ".new") << entry("2026-04-01", "ERROR", "new file");
             std::filesystem::rename(path + ".new", path);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        TempFile file(text);
        Data data;
        data.loadFile(file.path());
        dispatcher.drain();
        ASSERT_EQ(data.status(), Status::loaded);
        change.apply(file.path());
        EXPECT_EQ(snapshot(data.logArray()), expected.lastDay);
        data.setStartingDate(data.loadingDatesData().shortDatesList.front());
        data.loadLogs();
        dispatcher.drain();
        EXPECT_EQ(snapshot(data.logArray()), expected.wholeFile);
    }
}

// Each archive and each UTF-16 file loads exactly as its plain copy: the same statuses,
// records, diagnostics but for the path; the stage it went through is published on the way.
TEST_F(ArchivePipeline, EveryEncodingLoadsAsItsPlainCopy) {
    const std::string text = threeDays();
    TempFile plain(text);
    Data reference;
    const Loaded expected = load(reference, plain.path());
    std::vector<std::string> plainLines = diagnostics.lines();

    struct Case {
        const char* name;
        std::string bytes;
        std::vector<FileStage> stages;
    };
    using S = FileStage;
    const Case cases[] = {
        {"gzip", archive::gzip(text), {S::decompressing}},
        {"gzip of two members",
         archive::gzip(text.substr(0, 999)) + archive::gzip(text.substr(999)),
         {S::decompressing}},
        {"zstd", archive::zstd(text), {S::decompressing}},
        {"xz", archive::xz(text), {S::decompressing}},
        {"bzip2", archive::bzip2(text), {S::decompressing}},
        {"UTF-16LE", archive::utf16(text, false), {S::decoding}},
        {"UTF-16BE", archive::utf16(text, true), {S::decoding}},
        {"zstd of UTF-16",
         archive::zstd(archive::utf16(text, true)),
         {S::decompressing, S::decoding}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.bytes, "app.log.1");
        diagnostics.clear();
        Data data;
        std::vector<Status> statuses;
        std::vector<std::pair<FileStage, double>> progress;
        data.addObserver([&](Data::Property p) {
            if (p == Data::Property::status) {
                statuses.push_back(data.status());
            } else if (p == Data::Property::percentFileLoaded) {
                EXPECT_EQ(data.status(), Status::loading_file);
                progress.emplace_back(data.fileStage(), data.percentFileLoaded());
            }
        });
        const Loaded got = load(data, file.path());
        EXPECT_EQ(got.lastDay, expected.lastDay);
        EXPECT_EQ(got.wholeFile, expected.wholeFile);
        EXPECT_THAT(statuses,
                    ElementsAre(Status::loading_file, Status::loading_dates, Status::loading_logs,
                                Status::loaded, Status::reloading, Status::loaded));
        std::vector<std::string> lines = diagnostics.lines();
        ASSERT_EQ(lines.size(), plainLines.size());
        EXPECT_EQ(lines[2], "Opening path: " + file.path());
        lines[2] = plainLines[2];
        EXPECT_EQ(lines, plainLines);

        // The stages in their order, ending with the last at 100. Progress carries only
        // the newest numbers, so a stage that ended before the main queue looked may be
        // passed over.
        size_t next = 0;
        for (const auto& [stage, percent] : progress) {
            EXPECT_TRUE(percent >= 0 && percent <= 100) << percent;
            while (next < c.stages.size() && c.stages[next] != stage) {
                ++next;
            }
            EXPECT_LT(next, c.stages.size()) << "a stage out of order";
        }
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), std::make_pair(c.stages.back(), 100.0));
        EXPECT_EQ(Data::toString(progress.back().first),
                  c.stages.back() == S::decoding ? "Decoding file..." : "Decompressing file...");
    }
}

// A plain file's load publishes no stage at all, also after an archive moved it.
TEST_F(ArchivePipeline, APlainLoadAfterAnArchiveStartsFromOpening) {
    TempFile packed(archive::gzip(threeDays()));
    TempFile plain(threeDays());
    Data data;
    data.loadFile(packed.path());
    dispatcher.drain();
    ASSERT_EQ(data.fileStage(), FileStage::decompressing);

    Data fresh;
    for (Data* d : {&data, &fresh}) {
        std::vector<Data::Property> written;
        FileStage stageAtLoadingFile = FileStage::decoding;
        d->addObserver([&, d](Data::Property p) {
            if (p == Data::Property::fileStage || p == Data::Property::percentFileLoaded) {
                written.push_back(p);
            }
            if (p == Data::Property::status && d->status() == Status::loading_file) {
                stageAtLoadingFile = d->fileStage();
            }
        });
        // Back to waiting through a failed load, as the window would be.
        d->loadFile("/nonexistent/quorvane.log");
        dispatcher.drain();
        d->loadFile(plain.path());
        dispatcher.drain();
        EXPECT_EQ(stageAtLoadingFile, FileStage::opening);
        EXPECT_EQ(d->fileStage(), FileStage::opening);
        EXPECT_EQ(written.size(), d == &data ? 2u : 0u);
    }
}

// Not shown as if it were the whole file: the load is refused, and the alert names the
// file and the decoder's reason.
TEST_F(ArchivePipeline, AnArchiveThatCannotBeDecodedIsRefusedWithTheReason) {
    const std::string packed = archive::xz(threeDays());
    std::string flipped = packed;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x21);
    const std::pair<std::string, std::string> cases[] = {
        {packed.substr(0, packed.size() - 20), "xz: Unexpected end of input"},
        {flipped, "xz: Compressed data is corrupt"},
    };
    for (const auto& [bytes, reason] : cases) {
        SCOPED_TRACE(reason);
        TempFile file(bytes, "app.log.2.xz");
        diagnostics.clear();
        std::vector<std::string> alerts;
        Services services;
        services.alert = [&](const std::string& m) { alerts.push_back(m); };
        Data data(services);
        std::vector<Status> statuses;
        data.addObserver([&](Data::Property p) {
            if (p == Data::Property::status) {
                statuses.push_back(data.status());
            }
        });
        data.loadFile(file.path());
        dispatcher.drain();
        EXPECT_THAT(statuses, ElementsAre(Status::loading_file, Status::waiting));
        EXPECT_THAT(alerts, ElementsAre("Failed to open file:\n" + file.path() + "\n" + reason));
        EXPECT_THAT(data.logArray(), IsEmpty());
        EXPECT_THAT(diagnostics.lines(),
                    ElementsAre("Initializing Data", "Begin loading file in BG",
                                "Opening path: " + file.path(),
                                "Failed to open file " + file.path(), reason));
    }
}

// An archive still decompressing when another load starts (a second load, or another file
// opened at any time) stops at once and publishes nothing: no stage, no status, no alert of
// its own. This one is cut short, so had it been decoded to its end it would have printed
// its failure.
TEST_F(ArchivePipeline, ALaterLoadStopsTheDecompression) {
    const std::string whole = archive::gzip(threeDays());
    TempFile packed(whole.substr(0, whole.size() - 10));
    TempFile plain(threeDays());
    const bool reopening[] = {false, true};
    for (const bool reopen : reopening) {
        SCOPED_TRACE(reopen ? "reopen" : "loadFile");
        diagnostics.clear();
        std::vector<std::string> alerts;
        Services services;
        services.alert = [&](const std::string& m) { alerts.push_back(m); };
        Data data(services);
        std::vector<Status> statuses;
        int stageWrites = 0;
        data.addObserver([&](Data::Property p) {
            if (p == Data::Property::status) {
                statuses.push_back(data.status());
            }
            stageWrites += p == Data::Property::fileStage;
        });
        data.loadFile(packed.path());
        if (reopen) {
            data.reopen(plain.path());
        } else {
            data.loadFile(plain.path());
        }
        dispatcher.drain();
        EXPECT_EQ(data.getFilePath(), plain.path());
        EXPECT_THAT(alerts, IsEmpty());
        EXPECT_EQ(stageWrites, 0);
        std::vector<Status> expected = {Status::loading_file, Status::loading_dates,
                                        Status::loading_logs, Status::loaded};
        if (reopen) {
            expected.insert(expected.begin(), Status::waiting);
        }
        EXPECT_EQ(statuses, expected);
        for (const std::string& line : diagnostics.lines()) {
            EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
        }
    }
}

}  // namespace
