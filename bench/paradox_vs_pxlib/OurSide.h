// The benchmark's work done through our TTable, on FIXES.DB in one folder.
#pragma once

#include <string>
#include <vector>

class OurSide {
public:
    explicit OurSide(std::string folder) : folder_(std::move(folder)) {}

    std::string TablePath() const { return folder_ + "/FIXES.DB"; }
    // Each returns the seconds of its work, closing the table included.
    double Write(int rows);
    double Read(double& checksum);
    double UpdateByKey(const std::vector<int>& order);
    double UpdateByPosition(const std::vector<int>& order);

private:
    std::string folder_;
};
