// Renders every page of a document into JPEG pictures and writes the list of their paths.
#ifndef EXPORTER_PDF_PARSER_H
#define EXPORTER_PDF_PARSER_H

#include <FreeImage.h>
#include <mupdf/fitz.h>

#include <vector>

// Holds MuPDF's state for one document. The owner calls, once each and in this
// order: init, load_pdf_document, readResource, free_pdf_document. Every
// operation accepts whatever state the earlier ones left, so the owner need not
// look at their results. The destructor releases nothing: free_pdf_document does.
class PDFParser {
public:
    // Empty: no context, no document, page count 0.
    PDFParser();
    ~PDFParser();

    PDFParser(const PDFParser &) = delete;
    PDFParser &operator=(const PDFParser &) = delete;

    // Makes a MuPDF context with the document handlers registered.
    // Returns 0, or -1 after printing why; the object then holds no context.
    int init();

    // Opens pdf_filename in the object's context (making one first when init
    // failed), counts its pages and sets the page transform for resolution dots
    // per inch. Returns the page count, or -1 after printing why; the object is
    // then empty.
    int load_pdf_document(const char *pdf_filename, int resolution);

    // Saves each page as filepath/pdfNN.jpg and then lists the saved pictures
    // in filepath/filename.txt. Reports failures on standard error and goes on.
    // Only exhausted memory inside QtCore leaves it, as std::bad_alloc.
    void readResource(char *filepath);

    // Drops the document, then the context, and clears both.
    void free_pdf_document();

private:
    friend struct PDFParserInspector; // read access for the tests

    // Makes the context into _ctx; prints and returns -1 on failure.
    int new_context();
    // Renders page i as RGB without alpha; prints and returns null on failure.
    // Returns null without a message, and sets *too_large, for a page whose
    // picture would be larger than a JPEG can be.
    fz_pixmap *render_page(int i, bool *too_large);

    fz_context *_ctx;
    fz_document *_doc;
    fz_matrix _ctm;
    int _page_num;
};

// Copies an RGB pixmap (n >= 3, top row first) into a new 24-bit bitmap
// (bottom row first, blue-green-red). The caller keeps the pixmap and owns the
// bitmap (FreeImage_Unload). Returns null when FreeImage allocates no bitmap.
FIBITMAP *ConvertPixmapToBitmap(fz_pixmap *pix);

// The row copy that ConvertPixmapToBitmap uses for n = 3: w pixels R, G, B
// from src become B, G, R at dst; nothing outside the 3 * w bytes of either is
// touched. The variants this processor can run, fastest first; the first is
// the one in use. Listed for the tests and benchmarks.
using RowFn = void (*)(const unsigned char *src, unsigned char *dst, int w);
struct RowKernel {
    const char *name;
    RowFn fn;
};
std::vector<RowKernel> row_kernels();

// Writes a raw PBM (bpp 1), PGM (bpp 8) or PPM (bpp 24) file: the header for
// width x height, then the first totalsize bytes of data as they are.
// Returns 0 when everything reached the file and it was closed, -1 when bpp is
// refused or totalsize negative (no file touched), or the open, a write or the
// close failed.
int SaveImageFileAsPnm(const char *filename, int width, int height, int bpp, unsigned char *data,
                       int totalsize);

#endif
