#pragma once

#include <functional>
#include <string>

// A picture view of the page: an <image> element, known by its id.
struct TReportPictureView {
    std::string Name;        // the element's id
    bool Visible = true;     // false takes the element off the page
    std::string PictureFile; // when set, the picture is loaded from this file
};

// The filled page: what the preview shows, and the PDF that printing and saving send.
struct TPreparedReport {
    std::string Svg;        // the filled template, UTF-8
    std::string Pdf;        // Svg rendered to one PDF page
    std::string BaseFile;   // the template's file, against which relative links resolve ("" when built in)
    std::string SourceName; // the template's file or the built-in page's name, for messages
    double WidthPt = 0;     // page size in points
    double HeightPt = 0;
};

// The report engine: an SVG page whose text runs hold variables written "[Name]" and whose <image> elements
// are picture views. Filling works on the parsed document, so a value is always text and never markup.
class TSvgReport {
public:
    // Asked once per variable occurrence. ParValue arrives holding the variable as written ("[MyCID]"), so a
    // handler that does not know the name leaves it on the page unchanged.
    std::function<void(const std::string& ParName, std::string& ParValue)> OnGetValue;
    // Asked once per <image> element before the page is rendered.
    std::function<void(TReportPictureView& View)> OnEnterRect;

    // Throws ReportError when the file cannot be read or is not an SVG page.
    void LoadFromFile(const std::string& path);
    // `baseFile` is where relative links resolve ("" for none); `sourceName` names the page in messages.
    void LoadFromText(const std::string& svg, const std::string& sourceName, const std::string& baseFile = {});

    // Fills the variables and pictures through the two events and renders the PDF. Throws ReportError when
    // nothing was loaded or the page does not render.
    TPreparedReport PrepareReport() const;

    // The filled SVG alone, without rendering.
    std::string FillTemplate() const;

    const std::string& SourceName() const { return m_sourceName; }

private:
    std::string m_text;
    std::string m_sourceName;
    std::string m_baseFile;
    bool m_loaded = false;
};
