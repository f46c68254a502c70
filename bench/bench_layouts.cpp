// The entry parser with a preset layout and with the layout inferred from the same file, on
// the same generated entries written in each text preset's layout, in the same run: the
// inferred layout compiles to the same line-pattern steps, so it must parse at the preset's
// speed. QUORVANE_BENCH_MB sets the size of each log (default 64).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "LayoutWriter.h"
#include "LogGenerator.h"
#include "core/input/File.h"
#include "core/layout/Dates.h"
#include "core/layout/Inference.h"
#include "core/layout/Layout.h"
#include "core/records/EntryParser.h"

namespace {

const char* const TEXT_PRESETS[] = {"default", "log4j", "logback", "spring", "python"};

struct LayoutInput {
    std::shared_ptr<File> file;
    Layout preset;
    Layout inferred;
};

const LayoutInput& layoutInput(const std::string& name) {
    static std::map<std::string, LayoutInput> inputs;
    auto it = inputs.find(name);
    if (it != inputs.end()) {
        return it->second;
    }
    LogGeneratorOptions options;
    const char* mb = std::getenv("QUORVANE_BENCH_MB");
    options.sizeBytes = static_cast<uint64_t>((mb != nullptr ? std::atof(mb) : 64.0) * 1e6);
    options.days = 14;
    options.endDay = *parseDay("2025-03-14");
    std::string text;
    generateLog(options, [&](std::string_view block) {
        if (name == "default") {
            text.append(block);
        } else {
            relayoutBlock(block, name, text);
        }
        return true;
    });
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("quorvane-bench-layout-" + std::to_string(::getpid()) + "-" + name))
                                 .string();
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    LayoutInput input{File::open(path), *Layout::preset(name), Layout()};
    std::filesystem::remove(path);
    if (!input.file) {
        std::fprintf(stderr, "bench_layouts: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    const auto found = inferPattern(inferenceSample(input.file->lines()), currentInstant());
    std::string error;
    const auto inferred =
        found ? Layout::inferred(found->pattern, currentInstant(), error) : std::nullopt;
    if (!inferred) {
        std::fprintf(stderr, "bench_layouts: nothing inferred for %s\n", name.c_str());
        std::exit(1);
    }
    input.inferred = *inferred;
    return inputs.emplace(name, std::move(input)).first->second;
}

// Arg 0 picks the preset of TEXT_PRESETS; arg 1 is 0 for the preset, 1 for the inferred
// layout. The whole file is parsed.
void BM_ParseLayout(benchmark::State& state) {
    const LayoutInput& input = layoutInput(TEXT_PRESETS[state.range(0)]);
    const Layout& layout = state.range(1) == 0 ? input.preset : input.inferred;
    size_t records = 0;
    for (auto _ : state) {
        const ParseOutput out = parseEntries(input.file, layout, 0);
        records = out.logs.size();
    }
    state.SetLabel(layout.name());
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(input.file->fileContent().size()));
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ParseLayout)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Detection, inference included, on each file.
void BM_DetectLayout(benchmark::State& state) {
    const LayoutInput& input = layoutInput(TEXT_PRESETS[state.range(0)]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(detectLayout(input.file->lines()).name());
    }
}
BENCHMARK(BM_DetectLayout)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
