#include "pdf_parser.h"

#include <malloc.h>

#include <cstdio>
#include <exception>

namespace {

// Every page allocates and frees a pixmap and a bitmap of some megabytes. Left
// to its defaults, glibc hands such blocks back to the kernel on every free and
// the next page faults the same memory in again; keep it mapped instead.
void keep_page_buffers_mapped()
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return -1;

    keep_page_buffers_mapped();

    PDFParser mypdfparser;
    try {
        mypdfparser.init();
        mypdfparser.load_pdf_document(argv[1], export_resolution);
        mypdfparser.readResource(argv[2]);
    } catch (const std::exception &e) {
        // Memory that ran out inside QtCore: the one failure that ends the
        // run early, so the one exit status besides 0 and 255. Every other
        // failure is a message and the run goes on to its list file.
        mypdfparser.free_pdf_document();
        fprintf(stderr, "cannot export document: %s\n", e.what());
        return 1;
    }
    mypdfparser.free_pdf_document();
    return 0;
}
