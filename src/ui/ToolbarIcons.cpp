#include "ToolbarIcons.h"

#include "SvgFileIcon.h"

#include <QToolButton>
#include <QVariant>

#include <array>

namespace {

// In image-list order; the indexes in ToolImage point into this table.
constexpr std::array<const char*, ToolImage::Count> ToolImageFiles{
    "hand.svg",           // 0 manual reading
    "automatic.svg",      // 1 automatic reading
    "form-fill.svg",      // 2 fill form
    "form-fill-stop.svg", // 3
    "floppy-disk.svg",    // 4 save
    "folder.svg",         // 5
    "document.svg",       // 6
    "id-card.svg",        // 7
    "magnifier.svg",      // 8
    "clipboard.svg",      // 9
    "printer.svg",        // 10 print
    "print-preview.svg",  // 11
    "gear.svg",           // 12 options
    "sliders.svg",        // 13
    "portrait.svg",       // 14 photograph
    "camera.svg",         // 15
    "qr-code.svg",        // 16
    "check.svg",          // 17
    "cross.svg",          // 18
    "refresh.svg",        // 19
    "information.svg",    // 20 about
    "question-mark.svg",  // 21
    "exit-door.svg",      // 22
};

// An SVG icon engine renders the file at each size and device pixel ratio asked for.
QIcon IconFile(const char* name) {
    return SvgFileIcon(QStringLiteral(":/icons/") + QLatin1String(name));
}

} // namespace

std::vector<QIcon> MakeToolbarIcons() {
    std::vector<QIcon> icons;
    icons.reserve(ToolImageFiles.size());
    for (const char* file : ToolImageFiles)
        icons.push_back(IconFile(file));
    return icons;
}

QIcon MakeReadCardIcon() {
    return IconFile("id-card.svg");
}

void SetToolImage(QToolButton* button, const std::vector<QIcon>& images, int index) {
    if (button == nullptr)
        return;
    const bool known = index >= 0 && static_cast<std::size_t>(index) < images.size();
    button->setIcon(known ? images[static_cast<std::size_t>(index)] : QIcon());
    button->setProperty("ImageIndex", known ? index : -1);
}
