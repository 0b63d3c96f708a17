#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// A read-only view of a list of positioned records (anything with Lati and
// Longi in degrees) that the map plots, such as the instruments' nav points
// or the bag module's area nav points. The list must outlive the view; it is
// read afresh on every access, so a list that changes shows its changes.
class TMapPointList {
public:
    TMapPointList() = default;
    template <class T>
    explicit TMapPointList(const std::vector<T>* list) {
        if (list == nullptr)
            return;
        count_ = [list] { return list->size(); };
        at_ = [list](size_t i, double& lat, double& lon) {
            lat = (*list)[i].Lati;
            lon = (*list)[i].Longi;
        };
    }

    TMapPointList(std::function<size_t()> count,
                  std::function<void(size_t index, double& lat, double& lon)> at)
        : count_(std::move(count)), at_(std::move(at)) {}

    bool Assigned() const { return static_cast<bool>(count_); }
    size_t Count() const { return count_ ? count_() : 0; }
    // False when `index` lies beyond the list.
    bool At(size_t index, double& lat, double& lon) const {
        if (index >= Count())
            return false;
        at_(index, lat, lon);
        return true;
    }

private:
    std::function<size_t()> count_;
    std::function<void(size_t, double&, double&)> at_;
};
