#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A list of Windows-1252 strings with an object value per line, as list
// boxes, combo boxes and memos hold them. With Sorted set, Add inserts in
// case-insensitive order. OnChange runs after every change.
class TStrings {
public:
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& operator[](int index) const { return Strings(index); }
    const std::string& Strings(int index) const;
    void SetStrings(int index, std::string text);
    intptr_t Objects(int index) const;
    void SetObjects(int index, intptr_t object);

    int Add(std::string text) { return AddObject(std::move(text), 0); }
    int AddObject(std::string text, intptr_t object);
    void Insert(int index, std::string text);
    void Delete(int index);
    void Clear();
    // Index of a line equal to `text` without regard to case; -1 when absent.
    int IndexOf(const std::string& text) const;

    // All lines joined with CR LF (each line followed by it), and back.
    std::string Text() const;
    void SetText(const std::string& text);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);

    void BeginUpdate() { ++updating_; }
    void EndUpdate();

    std::function<void()> OnChange;

private:
    struct Line {
        std::string Text;
        intptr_t Object = 0;
    };
    void Changed();
    void CheckIndex(int index) const;

    std::vector<Line> lines_;
    bool sorted_ = false;
    int updating_ = 0;
};
