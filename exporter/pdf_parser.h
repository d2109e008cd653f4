// Renders every page of a document into JPEG pictures and writes the list of their paths.
// The fixed facts of a run (the resolution, the zoom, the file names) are
// defined here, inline, so that the benchmarks can use them without linking.
#ifndef EXPORTER_PDF_PARSER_H
#define EXPORTER_PDF_PARSER_H

#include <FreeImage.h>
#include <mupdf/fitz.h>

#include <cstdio>
#include <string>

// The resolution every page is rendered at, in dots per inch: main hands it
// to load_pdf_document.
constexpr int export_resolution = 200;

// The scale of the page transform for a resolution: the zoom in whole
// percent, worked out in integer arithmetic, over 100. For 200 dpi that is
// 2.77, not 2.7778, and the picture sizes follow from it (a US Letter page is
// 1696 x 2194 pixels): the integer division is meant.
inline float page_zoom(int resolution)
{
    float zoom = resolution * 100 / 72; // whole percent: 277 for 200 dpi
    return zoom / 100;
}

// The picture of a page: the directory exactly as given, "/pdf", the page
// index from 0 with at least two digits, ".jpg". Built whole, however long.
inline std::string picture_path(const std::string &dir, int page_index)
{
    char name[32];
    snprintf(name, sizeof name, "/pdf%02d.jpg", page_index);
    return dir + name;
}

// The list of the saved pictures, written into the output directory.
constexpr const char list_file_name[] = "filename.txt";
inline std::string list_file_path(const std::string &dir)
{
    return dir + "/" + list_file_name;
}

// Holds MuPDF's state for one document. The owner calls, once each and in this
// order: init, load_pdf_document, readResource, free_pdf_document. Every
// operation accepts whatever state the earlier ones left (after a failure the
// object is empty and the later ones find nothing to do), so the owner need
// not look at their results and the run always reaches its list file. The
// destructor releases nothing: free_pdf_document does.
//
// The names of the class, its fields and its operations, mixed as they are,
// are the ones code built on this class calls: keep them.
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
    // How many pages the document can hold, up to limit: every page of a PDF
    // is an object of its own, so no more than the objects its
    // cross-reference places in the file; any other document, limit.
    int pages_held(int limit);

    fz_context *_ctx;
    fz_document *_doc;
    fz_matrix _ctm;
    int _page_num;
};

// Copies an RGB pixmap (n >= 3, top row first) into a new 24-bit bitmap
// (bottom row first, blue-green-red). The caller keeps the pixmap and owns the
// bitmap (FreeImage_Unload). Returns null when FreeImage allocates no bitmap.
FIBITMAP *ConvertPixmapToBitmap(fz_pixmap *pix);

// Part of the exporter's interface although the tool's run never calls it:
// it writes raw rasters for callers that want them beside the pictures.
// Writes a raw PBM (bpp 1), PGM (bpp 8) or PPM (bpp 24) file: the header for
// width x height, then the first totalsize bytes of data as they are.
// Returns 0 when everything reached the file and it was closed, -1 when bpp is
// refused or totalsize negative (no file touched), or the open, a write or the
// close failed.
int SaveImageFileAsPnm(const char *filename, int width, int height, int bpp, unsigned char *data,
                       int totalsize);

#endif
