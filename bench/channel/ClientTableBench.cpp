// A registration looks its name up in the plugin table. Names that plugins choose may share all
// but their last bytes; the time of one registration should grow with the name's length only,
// never with the number of entries already in the table.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "channel/ClientTable.h"

namespace tessarin {
namespace {

// The number-th name of the given length, alike with every other up to its last bytes.
Text SharedPrefixName(std::size_t length, int number) {
    const Text suffix = std::to_string(number);
    return Text(length - suffix.size(), 'p') + suffix;
}

// A registration of a name the table holds (the latest entry, the last a scan would reach)
// while the table holds range(0) entries of range(1) bytes each.
void Registration(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const std::size_t length = static_cast<std::size_t>(state.range(1));
    ClientTable table;
    for (int i = 0; i < entries; ++i)
        table.AddAddress(SharedPrefixName(length, i), "127.0.0.1:" + std::to_string(40000 + i));
    const Text name = SharedPrefixName(length, entries - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.UpdateAddress(name, "127.0.0.1:50000"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}
BENCHMARK(Registration)->ArgsProduct({{16, 128, 1024}, {16, 255}});

}  // namespace
}  // namespace tessarin

BENCHMARK_MAIN();
