#include "display/PointNavIcons.h"

#include "display/ProgramResources.h"
#include "platform/gui/TBitmap.h"

#include <array>
#include <string>

namespace {

constexpr int IconSize = 15;
using TIconPicture = std::array<const char*, IconSize>;

// '#' is white, '.' black. The icons are drawn opaque, centred on the bag.

// A tree outline: a bag still to be placed.
constexpr TIconPicture TreePicture = {
    ".......#.......", "......#.#......", ".....#...#.....", "....#.....#....", "...#.......#...",
    "..#.........#..", ".#...........#.", "#######.#######", "......#.#......", "......#.#......",
    "......#.#......", "......#.#......", "......#.#......", "....#######....", "...............",
};

// The same tree filled: a placed bag.
constexpr TIconPicture PickedTreePicture = {
    ".......#.......", "......###......", ".....#####.....", "....#######....", "...#########...",
    "..###########..", ".#############.", "###############", "......###......", "......###......",
    "......###......", "......###......", "......###......", "....#######....", "...............",
};

// A diamond with a centre dot: a non-standard bag.
constexpr TIconPicture NavPointPicture = {
    ".......#.......", "......#.#......", ".....#...#.....", "....#.....#....", "...#.......#...",
    "..#.........#..", ".#.....#.....#.", "#.....###.....#", ".#.....#.....#.", "..#.........#..",
    "...#.......#...", "....#.....#....", ".....#...#.....", "......#.#......", ".......#.......",
};

void RegisterIcon(const char* name, const TIconPicture& picture) {
    TBitmap icon(IconSize, IconSize, pf1bit);
    TCanvas& c = *icon.Canvas();
    c.Brush.Color = clBlack;
    c.FillRect(Rect(0, 0, IconSize, IconSize));
    for (int y = 0; y < IconSize; ++y)
        for (int x = 0; x < IconSize; ++x)
            if (picture[y][x] == '#')
                c.SetPixel(x, y, clWhite);
    RegisterBitmapResource(name, icon.SaveToBytes());
}

} // namespace

void RegisterPointNavIcons() {
    RegisterIcon("TREE_ICON", TreePicture);
    RegisterIcon("PICKED_TREE_ICON", PickedTreePicture);
    RegisterIcon("NAVPT_ICON", NavPointPicture);
}
