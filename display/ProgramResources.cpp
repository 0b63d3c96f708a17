/*
 * Keeps two name-to-BMP-bytes tables, one for bitmaps and one for icons, in one function-local
 * static. Registration and lookup both upper-case the name, so a name in any case finds its entry,
 * and registering a name again replaces its bytes. Each load decodes the stored bytes into a
 * TBitmap afresh.
 */
#include "display/ProgramResources.h"

#include "platform/gui/TBitmap.h"
#include "platform/rtl/StrUtils.h"

#include <map>

namespace {

struct TResourceTables {
    std::map<std::string, std::vector<uint8_t>> Bitmaps;
    std::map<std::string, std::vector<uint8_t>> Icons;
};

// Built on first call, so registration at start-up does not depend on the order of static
// initialisation.
TResourceTables& Tables() {
    static TResourceTables tables;
    return tables;
}

const std::vector<uint8_t>* Find(const std::map<std::string, std::vector<uint8_t>>& table,
                                 const std::string& name) {
    const auto it = table.find(UpperCase(name));
    return it == table.end() ? nullptr : &it->second;
}

} // namespace

void RegisterBitmapResource(const std::string& name, std::vector<uint8_t> bmpBytes) {
    Tables().Bitmaps[UpperCase(name)] = std::move(bmpBytes);
}

void RegisterIconResource(const std::string& name, std::vector<uint8_t> bmpBytes) {
    Tables().Icons[UpperCase(name)] = std::move(bmpBytes);
}

void ClearProgramResources() {
    Tables().Bitmaps.clear();
    Tables().Icons.clear();
}

bool LoadBitmapResource(const std::string& name, TBitmap& bitmap) {
    const auto* bytes = Find(Tables().Bitmaps, name);
    if (bytes == nullptr)
        return false;
    bitmap.LoadFromBytes(bytes->data(), bytes->size());
    return true;
}

bool LoadIconResource(const std::string& name, TCanvas* canvas, TBitmap* icon) {
    const auto* bytes = Find(Tables().Icons, name);
    if (bytes == nullptr)
        return false;
    if (icon != nullptr) {
        icon->LoadFromBytes(bytes->data(), bytes->size());
        return true;
    }
    // With no target bitmap, the icon is drawn onto the canvas through a temporary bitmap, and
    // only a bound canvas counts as drawable.
    if (canvas == nullptr || !canvas->Bound())
        return false;
    TBitmap loaded;
    loaded.LoadFromBytes(bytes->data(), bytes->size());
    canvas->Draw(0, 0, loaded);
    return true;
}
