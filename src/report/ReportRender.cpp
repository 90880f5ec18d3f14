#include "ReportRender.h"

#include "ReportError.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Beyond this a page is a mistake in the template, and its preview would not fit in memory.
constexpr double MaxPageSidePt = 5000;
constexpr double MaxImageSidePx = 16000;

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct CairoDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using HandlePtr = std::unique_ptr<RsvgHandle, GObjectUnref>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

std::string TakeMessage(GError* error) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr)
        g_error_free(error);
    return message;
}

HandlePtr OpenSvg(const std::string& svg, const std::string& baseFile, const std::string& sourceName) {
    std::unique_ptr<GInputStream, GObjectUnref> stream(
        g_memory_input_stream_new_from_data(svg.data(), static_cast<gssize>(svg.size()), nullptr));
    std::unique_ptr<GFile, GObjectUnref> base(baseFile.empty() ? nullptr : g_file_new_for_path(baseFile.c_str()));
    GError* error = nullptr;
    HandlePtr handle(
        rsvg_handle_new_from_stream_sync(stream.get(), base.get(), RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
    if (!handle)
        throw ReportError(sourceName + " cannot be drawn: " + TakeMessage(error));
    // At 72 dpi a pixel is a point, the PDF unit.
    rsvg_handle_set_dpi(handle.get(), 72.0);
    return handle;
}

TPageSize PageSize(RsvgHandle* handle, const std::string& sourceName) {
    TPageSize size;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &size.WidthPt, &size.HeightPt) || !(size.WidthPt > 0) ||
        !(size.HeightPt > 0))
        size = A4PageSize;
    if (size.WidthPt > MaxPageSidePt || size.HeightPt > MaxPageSidePt)
        throw ReportError(sourceName + " is not a page: it is " + std::to_string(std::lround(size.WidthPt)) + " by " +
                          std::to_string(std::lround(size.HeightPt)) + " points");
    return size;
}

void Render(RsvgHandle* handle, cairo_t* cr, double width, double height, const std::string& sourceName) {
    const RsvgRectangle viewport{0, 0, width, height};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(handle, cr, &viewport, &error))
        throw ReportError(sourceName + " cannot be drawn: " + TakeMessage(error));
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        throw ReportError(sourceName + " cannot be drawn: " + cairo_status_to_string(cairo_status(cr)));
}

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

TPageSize SvgPageSize(const std::string& svg, const std::string& baseFile, const std::string& sourceName) {
    const HandlePtr handle = OpenSvg(svg, baseFile, sourceName);
    return PageSize(handle.get(), sourceName);
}

std::string RenderSvgToPdf(const std::string& svg, const std::string& baseFile, const std::string& sourceName) {
    const HandlePtr handle = OpenSvg(svg, baseFile, sourceName);
    const TPageSize size = PageSize(handle.get(), sourceName);
    std::string pdf;
    SurfacePtr surface(cairo_pdf_surface_create_for_stream(AppendToString, &pdf, size.WidthPt, size.HeightPt));
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, "VELUNAR");
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "VELUNAR");
    {
        const CairoPtr cr(cairo_create(surface.get()));
        Render(handle.get(), cr.get(), size.WidthPt, size.HeightPt, sourceName);
    }
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw ReportError(sourceName +
                          " cannot be written as PDF: " + cairo_status_to_string(cairo_surface_status(surface.get())));
    return pdf;
}

TPageImage RenderSvgToImage(const std::string& svg, const std::string& baseFile, const std::string& sourceName,
                            double pixelsPerPoint) {
    const HandlePtr handle = OpenSvg(svg, baseFile, sourceName);
    const TPageSize size = PageSize(handle.get(), sourceName);
    const double width = std::ceil(size.WidthPt * pixelsPerPoint);
    const double height = std::ceil(size.HeightPt * pixelsPerPoint);
    if (!(width >= 1 && height >= 1 && width <= MaxImageSidePx && height <= MaxImageSidePx))
        throw ReportError(sourceName + " cannot be shown at this size");

    SurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw ReportError(sourceName +
                          " cannot be shown: " + cairo_status_to_string(cairo_surface_status(surface.get())));
    {
        const CairoPtr cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        Render(handle.get(), cr.get(), width, height, sourceName);
    }
    cairo_surface_flush(surface.get());

    TPageImage image;
    image.Width = cairo_image_surface_get_width(surface.get());
    image.Height = cairo_image_surface_get_height(surface.get());
    image.Stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    image.Pixels.assign(data, data + static_cast<std::size_t>(image.Stride) * static_cast<std::size_t>(image.Height));
    return image;
}
