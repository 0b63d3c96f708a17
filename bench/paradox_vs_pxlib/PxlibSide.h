// The benchmark's work done through pxlib, on FIXES.DB in one folder. pxlib
// has no key search: its updates go by record number.
#pragma once

#include <string>
#include <vector>

class PxlibSide {
public:
    explicit PxlibSide(std::string folder) : folder_(std::move(folder)) {}

    std::string TablePath() const { return folder_ + "/FIXES.DB"; }
    double Write(int rows);
    double Read(double& checksum);
    double UpdateByRecordNumber(const std::vector<int>& order, std::size_t firstRound);

    // Reads any table of the benchmark's layout (ours too) through its .PX:
    // false when pxlib refuses the index or finds rows out of key order.
    static bool Check(const std::string& dbPath, int& rows, double& checksum);

private:
    std::string folder_;
};
