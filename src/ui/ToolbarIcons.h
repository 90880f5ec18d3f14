#pragma once

#include <QIcon>

#include <vector>

class QToolButton;

// Indexes of the toolbar images that the main window uses.
namespace ToolImage {
inline constexpr int Manual = 0;
inline constexpr int Automatic = 1;
inline constexpr int FillForm = 2;
inline constexpr int Save = 4;
inline constexpr int Print = 10;
inline constexpr int Options = 12;
inline constexpr int Photo = 14;
inline constexpr int Info = 20;
inline constexpr int Count = 23;
} // namespace ToolImage

// The toolbar's image list: ToolImage::Count pictures, SVG files among the program's resources, so each is drawn
// afresh at whatever size and device pixel ratio it is shown. Needs a QGuiApplication.
std::vector<QIcon> MakeToolbarIcons();

// The picture of the read button: an ID card.
QIcon MakeReadCardIcon();

// Shows images[index] on the button and keeps the index in its "ImageIndex" property. An index outside
// the list clears the image (and stores -1), as an image list does for an unknown index.
void SetToolImage(QToolButton* button, const std::vector<QIcon>& images, int index);
