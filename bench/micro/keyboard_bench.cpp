// Keyboard sender costs: CharToMorse per character, text preparation per character, and one
// sender tick with a short (1 KB) and a long (1 MB) queue. The tick cost must not grow with the
// queue: taking a character is a move of the queue's head, not a rewrite of the text.

#include <benchmark/benchmark.h>
#include <time.h>

#include "domain/morse/morse_table.h"
#include "domain/sender/text_prep.h"
#include "domain/sender/text_sender.h"

namespace {

using namespace orvex;

// A mix of what the lookup sees: Latin, digits, punctuation, kana, marks and unknown characters.
const QString kMixed = QStringLiteral("CQ DE JA1ABC 599 (ﾃｽﾄ) ｶﾞﾊﾟｲｴ-ｰ? ;&漢@");

void BM_CharToMorse(benchmark::State& state) {
    bool special = false;
    qsizetype i = 0;
    for (auto _ : state) {
        const QChar c = kMixed[i];
        special = (i & 7) == 0;
        QString code = CharToMorse(c.unicode(), (i & 1) != 0, special);
        benchmark::DoNotOptimize(code);
        if (++i == kMixed.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CharToMorse);

void BM_PrepareText(benchmark::State& state) {
    const QString typed = QStringLiteral("cq de ｊａ１ａｂｃ がぱヰヱ「テスト」。 漢字\n");
    QString text;
    while (text.size() < state.range(0)) text += typed;
    for (auto _ : state) {
        QString prepared = PrepareText(JoinLines(text));
        benchmark::DoNotOptimize(prepared);
    }
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_PrepareText)->Arg(1 << 10)->Arg(1 << 20);

// Ticks in batches of kBatch, timed by hand so that topping up the queue between batches is
// not counted. The thread's CPU clock is used: the machine is shared, and preemption would
// otherwise swamp a cost of a few nanoseconds. A batch takes fewer characters than the queue
// always holds (at least half its nominal length), so no tick finds it empty. Short lengths and a
// text full of markers, spaces and characters without code make most ticks take a character from
// the queue (the ticks whose cost could depend on the queue's length); the rest are in-character
// ticks.
constexpr int kBatch = 256;

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_SenderTick(benchmark::State& state) {
    const qsizetype queueLength = state.range(0);
    // Per pass: E (3 ticks, 1 take), ^ # ; (1 tick each, 1 take each), space (1 tick, 1 take).
    const QString unit = QStringLiteral("E^#; T#^E ;");
    QString chunk;
    while (chunk.size() < queueLength / 2) chunk += unit;
    const SenderLengths lengths = MakeSenderLengths(1, 1, 1, 1, "1", "1");

    TextSender sender;
    sender.Queue(chunk, lengths);
    sender.Queue(chunk, lengths);
    qsizetype ticks = 0;
    qsizetype takes = 0;
    for (auto _ : state) {
        if (sender.queue().size() < queueLength / 2) sender.Queue(chunk, lengths);
        const double start = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i) {
            const TickResult r = sender.Tick();
            takes += r.dropped;
            benchmark::DoNotOptimize(r);
        }
        state.SetIterationTime(ThreadSeconds() - start);
        ticks += kBatch;
    }
    // Seconds per tick (shown with an SI prefix, e.g. 20n = 20 ns).
    state.counters["per_tick"] = benchmark::Counter(
        static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["takes_per_tick"] = static_cast<double>(takes) / static_cast<double>(ticks);
}
BENCHMARK(BM_SenderTick)->Arg(1 << 10)->Arg(1 << 20)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
