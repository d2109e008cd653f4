#include "page_heap.h"
#include "pdf_parser.h"

#include <cstdio>
#include <exception>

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
