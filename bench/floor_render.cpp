// The lower bound for a page-to-JPEG run on this stack: renders every page with
// the exporter's MuPDF settings and hands the pixmap's RGB rows straight to
// libjpeg at quality 50, with no bitmap in between. It keeps its heap as the
// tool does, so that page buffers of any size cost it no more than the tool.
// The zoom and the picture names are the exporter's, from the inline functions
// of pdf_parser.h: nothing of FreeImage or Qt is linked.
//
// usage: floor_render DOCUMENT OUTDIR   (writes OUTDIR/pdfNN.jpg)

#include "page_heap.h"
#include "pdf_parser.h"

#include <mupdf/fitz.h>

#include <jpeglib.h>

#include <cstdio>
#include <string>

namespace {

bool write_jpeg(const fz_pixmap *pix, const char *path)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(pix->w);
    cinfo.image_height = JDIMENSION(pix->h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 50, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pix->samples + ptrdiff_t(cinfo.next_scanline) * pix->stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return fclose(f) == 0;
}

// Renders page i as RGB without alpha; prints and returns null on failure.
fz_pixmap *render_page(fz_context *ctx, fz_document *doc, int i, fz_matrix ctm)
{
    fz_pixmap *pix = nullptr;
    fz_var(pix);
    fz_try (ctx)
        pix = fz_new_pixmap_from_page_number(ctx, doc, i, ctm, fz_device_rgb(ctx), 0);
    fz_catch (ctx) {
        fprintf(stderr, "cannot render page %d: %s\n", i, fz_caught_message(ctx));
        return nullptr;
    }
    return pix;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s DOCUMENT OUTDIR\n", argv[0]);
        return 2;
    }
    keep_page_buffers_mapped();
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        fputs("cannot create mupdf context\n", stderr);
        return 1;
    }
    fz_document *doc = nullptr;
    int pages = 0;
    fz_var(doc);
    fz_try (ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, argv[1]);
        pages = fz_count_pages(ctx, doc);
    }
    fz_catch (ctx) {
        fprintf(stderr, "cannot open document: %s\n", fz_caught_message(ctx));
        fz_drop_document(ctx, doc);
        fz_drop_context(ctx);
        return 1;
    }

    const float zoom = page_zoom(export_resolution);
    const fz_matrix ctm = fz_scale(zoom, zoom);

    const std::string dir(argv[2]);
    int status = 0;
    for (int i = 0; i < pages; i++) {
        fz_pixmap *pix = render_page(ctx, doc, i, ctm);
        if (!pix) {
            status = 1;
            continue;
        }
        const std::string path = picture_path(dir, i);
        if (!write_jpeg(pix, path.c_str())) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            status = 1;
        }
        fz_drop_pixmap(ctx, pix);
    }
    fz_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return status;
}
