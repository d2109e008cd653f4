// The heap settings for a run that allocates and frees page-sized buffers.
#ifndef EXPORTER_PAGE_HEAP_H
#define EXPORTER_PAGE_HEAP_H

#include <malloc.h>

#include <climits>

// Every page allocates a pixmap and a bitmap the size of the page at 200 dpi
// and frees both when it is saved: 10 MB each for US Letter, 107 MB for a
// 1860 x 2631 pt scan, 185 MB for A0. glibc gives a block above its mmap
// threshold a mapping of its own and unmaps it on free, and it returns the top
// of the heap to the kernel once more than the trim threshold is free there;
// either way the next page faults the same memory in again, a 4 KiB page at a
// time. Call this at the start of main, before the first page.
//
// M_MMAP_MAX 0 sends every block to the heap, whatever its size (a threshold
// stops at INT_MAX, as mallopt takes an int), so the buffers of page N+1 reuse
// those of page N. The trim threshold at INT_MAX keeps the freed buffers when
// they end up at the top of the heap: any lower value is below the two buffers
// of some page (two A0 buffers are 370 MB), and with no mmap glibc would leave
// it at its 128 KiB default. The heap then holds its high-water mark, one
// page's buffers plus MuPDF's store, until the process exits. When the heap
// cannot grow, glibc still falls back to mmap. On ten 1860 x 2631 pt pages this
// takes the run from 617,000 minor faults to 122,000, as a 1 GiB threshold
// does on pages that size, with the same pictures. Returns whether glibc took
// both settings; a run goes on either way, only slower.
inline bool keep_page_buffers_mapped()
{
    const bool no_mmap = mallopt(M_MMAP_MAX, 0) == 1;
    const bool no_trim = mallopt(M_TRIM_THRESHOLD, INT_MAX) == 1;
    return no_mmap && no_trim;
}

#endif
