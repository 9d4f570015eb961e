// The window's memory: a fresh process loads one texture (4096 x 4096 8-bit
// RGB, or KELVANE_WINDOW_SIDE a side) and runs each operation of the table
// once through runOperation, then Undo, Redo and Revert, then the same file
// again; after each step the process's peak so far. Larger sides need the memory lock:
//   flock /tmp/kelvane-mem.lock env KELVANE_WINDOW_SIDE=8192 build/bench/window_memory_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "ops/Operation.h"
#include "bench/BenchWindow.h"
#include "ui/MainWindow.h"

namespace {

using namespace kelvane;

int Side() {
    const char* side = std::getenv("KELVANE_WINDOW_SIDE");
    return side && *side ? std::atoi(side) : 4096;
}

struct Window : bench::BenchWindow {
    Window() : BenchWindow(Side()) {}
};

Window& Shared() {
    static Window w;
    return w;
}

void Report(benchmark::State& st) {
    st.counters["side"] = Side();
    st.counters["peak_MB"] = bench::PeakResidentMb();
}

void BM_Load(benchmark::State& st) {
    Window& w = Shared();
    for (auto _ : st) {
        w.window->LoadPic(w.texture);
        QCoreApplication::processEvents();
    }
    Report(st);
}

void BM_Operation(benchmark::State& st, const ops::Operation* operation) {
    Window& w = Shared();
    for (auto _ : st) {
        w.window->runOperation(*operation);
        QCoreApplication::processEvents();
    }
    Report(st);
}

template <void (ui::MainWindow::*Step)()>
void BM_History(benchmark::State& st) {
    Window& w = Shared();
    for (auto _ : st) {
        (w.window.get()->*Step)();
        QCoreApplication::processEvents();
    }
    Report(st);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // In the order run: the load, every operation once, then the history.
    benchmark::RegisterBenchmark("Load", BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    for (const ops::Operation& operation : ops::Operations())
        benchmark::RegisterBenchmark(std::string(operation.name).c_str(), BM_Operation, &operation)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    benchmark::RegisterBenchmark("Undo", BM_History<&ui::MainWindow::Undo>)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("Redo", BM_History<&ui::MainWindow::Redo>)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("Revert", BM_History<&ui::MainWindow::Revert>)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    // Opening the same file again: the new texture is made beside the old one.
    benchmark::RegisterBenchmark("Reload", BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Shared().window.reset();
    return 0;
}
