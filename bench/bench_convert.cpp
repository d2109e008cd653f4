// ConvertPixmapToBitmap on a US Letter page at the tool's zoom (RGB) beside
// memcpy of the same bytes; both report bytes per second of page pixels. The
// page's size in pixels is in the JSON output's context, as "page_pixels".

#include "page_heap.h"
#include "pdf_parser.h"
#include "row_kernels.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A US Letter page, 612 x 792 pt, as the tool renders it: the page box scaled
// by the tool's zoom and rounded out to whole pixels by fz_round_rect, as
// MuPDF does for the pixmap of a page.
const fz_irect letter = [] {
    const float zoom = page_zoom(export_resolution);
    return fz_round_rect(fz_transform_rect(fz_make_rect(0, 0, 612, 792), fz_scale(zoom, zoom)));
}();
const int page_w = letter.x1 - letter.x0, page_h = letter.y1 - letter.y0;

struct Page {
    fz_context *ctx = nullptr;
    fz_pixmap *pix = nullptr;

    Page()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!ctx)
            abort();
        fz_try (ctx)
            pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), page_w, page_h, nullptr, 0);
        fz_catch (ctx)
            abort();
        // Varied bytes, so that nothing can take a shortcut on uniform input.
        uint32_t s = 12345;
        const size_t size = size_t(pix->stride) * size_t(pix->h);
        for (size_t i = 0; i < size; i++) {
            s = s * 1103515245u + 12345u;
            pix->samples[i] = (unsigned char)(s >> 23);
        }
    }
    ~Page()
    {
        fz_drop_pixmap(ctx, pix);
        fz_drop_context(ctx);
    }
    size_t bytes() const { return size_t(pix->stride) * size_t(pix->h); }
};

Page &page()
{
    static Page p;
    return p;
}

void BM_ConvertPixmapToBitmap(benchmark::State &state)
{
    Page &p = page();
    // The first bitmap faults its memory in; the page loop pays that once.
    FreeImage_Unload(ConvertPixmapToBitmap(p.pix));
    for (auto _ : state) {
        FIBITMAP *dib = ConvertPixmapToBitmap(p.pix);
        if (!dib) {
            state.SkipWithError("no bitmap");
            break;
        }
        benchmark::DoNotOptimize(FreeImage_GetBits(dib));
        benchmark::ClobberMemory();
        FreeImage_Unload(dib);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.bytes()));
}
BENCHMARK(BM_ConvertPixmapToBitmap)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State &state)
{
    Page &p = page();
    std::vector<unsigned char> dst(p.bytes());
    for (auto _ : state) {
        memcpy(dst.data(), p.pix->samples, p.bytes());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.bytes()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// What the conversion costs before its first pixel: FreeImage's allocation,
// which clears the bitmap, and the release.
void BM_BitmapAllocateOnly(benchmark::State &state)
{
    Page &p = page();
    FreeImage_Unload(FreeImage_Allocate(page_w, page_h, 24, 0, 0, 0));
    for (auto _ : state) {
        FIBITMAP *dib = FreeImage_Allocate(page_w, page_h, 24, 0, 0, 0);
        benchmark::DoNotOptimize(dib);
        FreeImage_Unload(dib);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.bytes()));
}
BENCHMARK(BM_BitmapAllocateOnly)->Unit(benchmark::kMillisecond);

// Each row copy this processor can run, over the page's rows into a
// preallocated buffer: the copy alone, without FreeImage's allocation.
void BM_RowKernel(benchmark::State &state, RowFn fn)
{
    Page &p = page();
    std::vector<unsigned char> dst(p.bytes());
    for (auto _ : state) {
        for (int y = 0; y < page_h; y++)
            fn(p.pix->samples + ptrdiff_t(y) * p.pix->stride,
               dst.data() + size_t(page_h - 1 - y) * page_w * 3, page_w);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.bytes()));
}

} // namespace

int main(int argc, char **argv)
{
    // The tool's own heap settings, so that the page-sized blocks are reused
    // from the heap here as they are there.
    keep_page_buffers_mapped();

    for (const RowKernel &k : row_kernels())
        benchmark::RegisterBenchmark((std::string("BM_RowKernel/") + k.name).c_str(), BM_RowKernel,
                                     k.fn)
            ->Unit(benchmark::kMillisecond);

    benchmark::AddCustomContext("page_pixels",
                                std::to_string(page_w) + "x" + std::to_string(page_h));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
