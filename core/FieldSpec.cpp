/*
 * Parses field list text into field definitions. The text is split on commas and each trimmed
 * entry into whitespace-separated words. The first word is the name and the second the type
 * letter. Every later word is either "required" or a size. Any malformed entry or unknown letter
 * raises Exception before that entry is added.
 */
#include "core/FieldSpec.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/StrUtils.h"

#include <sstream>
#include <vector>

TFieldType FieldTypeOfLetter(std::string_view letter) {
    // Letters must match exactly and are case-sensitive: "i" raises.
    static const struct {
        const char* Letter;
        TFieldType Type;
    } kTypes[] = {{"I", ftInteger}, {"S", ftSmallint}, {"N", ftFloat},
                  {"L", ftBoolean}, {"T", ftDateTime}, {"A", ftString},
                  {"B", ftBlob},    {"M", ftMemo},     {"Y", ftBytes}};
    for (const auto& t : kTypes) {
        if (letter == t.Letter) {
            return t.Type;
        }
    }
    throw Exception("Unknown field type letter '" + std::string(letter) + "'");
}

void AddFieldsFromSpec(TFieldDefs& defs, std::string_view list) {
    size_t start = 0;
    // The "<=" reads the part after the last comma too. For "A I, B A 60," the entries are "A I",
    // "B A 60" and an empty one, which is skipped.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        const std::string entry = Trim(list.substr(start, end - start));
        start = end + 1;
        if (entry.empty()) {
            continue;
        }
        std::istringstream words(entry);
        std::vector<std::string> parts;
        for (std::string w; words >> w;) {
            parts.push_back(w);
        }
        if (parts.size() < 2) {
            throw Exception("Malformed field entry '" + entry + "'");
        }
        const TFieldType type = FieldTypeOfLetter(parts[1]);
        int size = 0;
        bool required = false;
        // "required" and the size may come in either order after the type; a later number replaces
        // an earlier one, and without a number the size stays 0.
        for (size_t i = 2; i < parts.size(); ++i) {
            if (parts[i] == "required") {
                required = true;
            } else if (!TryStrToInt(parts[i], size) || size < 0) {
                throw Exception("Malformed field entry '" + entry + "'");
            }
        }
        defs.Add(parts[0], type, size, required);
    }
}
