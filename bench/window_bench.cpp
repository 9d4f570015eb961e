// The window with a 4096 x 4096 texture (or KELVANE_WINDOW_SIDE a side): a
// load and the three buttons through their commands, captions and repaints
// included, and the process's peak memory. The offscreen screen is far
// smaller than the 8192 x 8192 display, so the window shows it through the
// scaled view, as on any real screen. Larger sides need the memory lock:
//   flock /tmp/kelvane-mem.lock env KELVANE_WINDOW_SIDE=16384 build/bench/window_bench --benchmark_filter=Redraw
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdlib>

#include "ops/Operation.h"
#include "bench/BenchWindow.h"
#include "ui/MainWindow.h"
#include "ui/PictureArea.h"
#include "ui/ViewMenu.h"

namespace {

using namespace kelvane;

int Side() {
    const char* side = std::getenv("KELVANE_WINDOW_SIDE");
    return side && *side ? std::atoi(side) : 4096;
}

struct Fixture : bench::BenchWindow {
    Fixture() : BenchWindow(Side()) {}
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void Settle() { QCoreApplication::processEvents(); }

void BM_WindowLoad(benchmark::State& st) {
    Fixture& f = Shared();
    for (auto _ : st) {
        f.window->LoadPic(f.texture);
        Settle();
    }
    st.counters["peak_MB"] = bench::PeakResidentMb();
}
BENCHMARK(BM_WindowLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A command as its button or menu item gives it.
template <void (*Command)(ui::MainWindow&)>
void BM_WindowCommand(benchmark::State& st) {
    Fixture& f = Shared();
    if (f.window->state().TexCount == 0) f.window->LoadPic(f.texture);
    for (auto _ : st) {
        Command(*f.window);
        Settle();
    }
    st.counters["peak_MB"] = bench::PeakResidentMb();
}
template <const char* Verb>
void Operation(ui::MainWindow& window) { window.runOperation(*ops::FindOperation(Verb)); }
void Undo(ui::MainWindow& window) { window.Undo(); }
constexpr char kWeighted[] = "weighted", kOffset[] = "offset", kSpeckle[] = "speckle";
BENCHMARK(BM_WindowCommand<Operation<kWeighted>>)->Name("BM_WindowWeightSeam")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WindowCommand<Undo>)->Name("BM_WindowUndo")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WindowCommand<Operation<kOffset>>)->Name("BM_WindowOffsetSeam")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_WindowCommand<Operation<kSpeckle>>)->Name("BM_WindowSpeckle")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The scaled view's redraw after the display changed (as after an operation
// or Undo): the whole tiled display, 2 x 2 or 4 x 4 tiles, shrunk by area
// averaging to the fitted view, then painted. The CPU column is every
// thread's time summed.
void BM_ScaledViewRedraw(benchmark::State& st) {
    Fixture& f = Shared();
    if (f.window->state().TexCount == 0) f.window->LoadPic(f.texture);
    ui::PictureArea* view = f.window->picTex();
    if (!view->scaledView()) {
        st.SkipWithError("the display fits the screen: no scaled view");
        return;
    }
    f.window->viewMenu()->setTiles(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        view->displayChanged();
        view->viewport()->repaint();
    }
    st.counters["scale"] = view->view().scale();
    st.counters["view_px"] = double(view->view().scaledSize().width()) * view->view().scaledSize().height();
    f.window->viewMenu()->setTiles(2);
}
BENCHMARK(BM_ScaledViewRedraw)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(1.0);

// A zoom step, then 1:1 at the seams, then back to the fit: what a user's
// keys cost at 4096 x 4096.
void BM_ScaledViewZoomKeys(benchmark::State& st) {
    Fixture& f = Shared();
    if (f.window->state().TexCount == 0) f.window->LoadPic(f.texture);
    ui::PictureArea* view = f.window->picTex();
    for (auto _ : st) {
        view->zoomIn();
        view->viewport()->repaint();
        view->zoomOneToOne();
        view->viewport()->repaint();
        view->zoomToFit();
        view->viewport()->repaint();
    }
}
BENCHMARK(BM_ScaledViewZoomKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Open, the offset seam and the redraw it ends with, through the window.
void BM_WindowLoadOperationRedraw(benchmark::State& st) {
    Fixture& f = Shared();
    for (auto _ : st) {
        f.window->LoadPic(f.texture);
        f.window->runOperation(*ops::FindOperation("offset"));
        f.window->picTex()->viewport()->repaint();
        Settle();
    }
    st.counters["peak_MB"] = bench::PeakResidentMb();
}
BENCHMARK(BM_WindowLoadOperationRedraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Shared().window.reset();
    return 0;
}
