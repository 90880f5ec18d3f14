#include "ReportTemplate.h"

#include "ReportError.h"
#include "ReportRender.h"
#include "ReportText.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char* SvgNamespace = "http://www.w3.org/2000/svg";
constexpr const char* XlinkNamespace = "http://www.w3.org/1999/xlink";

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}
const char* C(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool IsSvgElement(const xmlNode* node, const char* localName) {
    return node->type == XML_ELEMENT_NODE && std::strcmp(C(node->name), localName) == 0 && node->ns != nullptr &&
           node->ns->href != nullptr && std::strcmp(C(node->ns->href), SvgNamespace) == 0;
}

// Never external entities or the network: a template is a page, not a fetcher.
DocPtr ParseSvg(const std::string& text, const std::string& sourceName) {
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw ReportError(sourceName + " is too large to be a page template");
    xmlInitParser();
    std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
    if (!context)
        throw ReportError("Out of memory while reading " + sourceName);
    DocPtr doc(xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        std::string message = sourceName + " is not a well-formed SVG file";
        if (const xmlError* error = xmlCtxtGetLastError(context.get()); error != nullptr && error->message != nullptr)
            message += " (line " + std::to_string(error->line) + ": " + Trimmed(error->message) + ")";
        throw ReportError(message);
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || !IsSvgElement(root, "svg")) {
        std::string found = root == nullptr ? std::string("no element") : "<" + std::string(C(root->name)) + ">";
        if (root != nullptr && root->ns == nullptr && std::strcmp(C(root->name), "svg") == 0)
            found += " without the SVG namespace";
        throw ReportError(sourceName + " is not an SVG page: its root is " + found);
    }
    return doc;
}

// CSS and scripts are not page text; a value put there could change the page's code.
bool IsTextContainer(const xmlNode* element) {
    return !(IsSvgElement(element, "style") || IsSvgElement(element, "script"));
}

void CollectNodes(xmlNode* node, std::vector<xmlNode*>& texts, std::vector<xmlNode*>& images) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE) {
            texts.push_back(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            if (IsSvgElement(child, "image"))
                images.push_back(child);
            if (IsTextContainer(child))
                CollectNodes(child, texts, images);
        }
    }
}

bool IsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// One pass from left to right: a value that itself looks like "[MyCID]" stays as it is.
std::string ExpandVariables(const std::string& text, const TSvgReport& report) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('[', pos);
        if (open == std::string::npos)
            break;
        std::size_t end = open + 1;
        while (end < text.size() && IsNameCharacter(text[end]))
            ++end;
        if (end == open + 1 || end >= text.size() || text[end] != ']') {
            out.append(text, pos, open + 1 - pos);
            pos = open + 1;
            continue;
        }
        out.append(text, pos, open - pos);
        std::string value = text.substr(open, end + 1 - open);
        if (report.OnGetValue)
            report.OnGetValue(text.substr(open + 1, end - open - 1), value);
        out += XmlSafeText(value);
        pos = end + 1;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// Returns false when the picture cannot be put on the page.
bool LoadPicture(xmlNode* image, const std::string& file) {
    std::string bytes;
    std::string error;
    if (!ReadFileBytes(file, bytes, error))
        return false;
    const std::string mime = PictureMimeType(bytes);
    if (mime.empty())
        return false;
    const std::string uri = "data:" + mime + ";base64," + Base64(bytes);

    // Editors write either form; set whichever the template has, and plain href when it has none.
    bool set = false;
    for (xmlAttr* attribute = image->properties; attribute != nullptr; attribute = attribute->next) {
        if (std::strcmp(C(attribute->name), "href") != 0)
            continue;
        const bool xlink = attribute->ns != nullptr && std::strcmp(C(attribute->ns->href), XlinkNamespace) == 0;
        if (attribute->ns != nullptr && !xlink)
            continue;
        xmlSetNsProp(image, attribute->ns, X("href"), X(uri.c_str()));
        set = true;
    }
    if (!set)
        xmlSetNsProp(image, nullptr, X("href"), X(uri.c_str()));
    return true;
}

void FillPictures(const std::vector<xmlNode*>& images, const TSvgReport& report) {
    for (xmlNode* image : images) {
        TReportPictureView view;
        if (xmlChar* id = xmlGetNoNsProp(image, X("id")); id != nullptr) {
            view.Name = C(id);
            xmlFree(id);
        }
        if (report.OnEnterRect)
            report.OnEnterRect(view);
        if (view.Visible && !view.PictureFile.empty() && !LoadPicture(image, view.PictureFile))
            view.Visible = false; // gone or not a picture since it was chosen: the page prints without it
        if (!view.Visible) {
            xmlUnlinkNode(image);
            xmlFreeNode(image);
        }
    }
}

} // namespace

void TSvgReport::LoadFromFile(const std::string& path) {
    std::string text;
    std::string error;
    if (!ReadFileBytes(path, text, error))
        throw ReportError("Cannot read the page template " + path + ": " + error);
    LoadFromText(text, path, path);
}

void TSvgReport::LoadFromText(const std::string& svg, const std::string& sourceName, const std::string& baseFile) {
    ParseSvg(svg, sourceName); // refuse a broken page now rather than at printing
    m_text = svg;
    m_sourceName = sourceName;
    m_baseFile = baseFile;
    m_loaded = true;
}

std::string TSvgReport::FillTemplate() const {
    if (!m_loaded)
        throw ReportError("No page template is loaded");
    const DocPtr doc = ParseSvg(m_text, m_sourceName);
    std::vector<xmlNode*> texts;
    std::vector<xmlNode*> images;
    CollectNodes(xmlDocGetRootElement(doc.get()), texts, images);
    for (xmlNode* text : texts) {
        const std::string before = text->content != nullptr ? C(text->content) : "";
        const std::string after = ExpandVariables(before, *this);
        if (after != before)
            xmlNodeSetContent(text, X(after.c_str())); // a text node takes its content as is, no entities
    }
    FillPictures(images, *this);

    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &buffer, &size, "UTF-8");
    if (buffer == nullptr)
        throw ReportError("Out of memory while filling " + m_sourceName);
    std::string filled(C(buffer), static_cast<std::size_t>(size));
    xmlFree(buffer);
    return filled;
}

TPreparedReport TSvgReport::PrepareReport() const {
    TPreparedReport report;
    report.Svg = FillTemplate();
    report.BaseFile = m_baseFile;
    report.SourceName = m_sourceName;
    const TPageSize size = SvgPageSize(report.Svg, report.BaseFile, report.SourceName);
    report.WidthPt = size.WidthPt;
    report.HeightPt = size.HeightPt;
    report.Pdf = RenderSvgToPdf(report.Svg, report.BaseFile, report.SourceName);
    return report;
}
