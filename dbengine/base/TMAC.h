#pragma once

#include "dbengine/base/TProtection.h"

#include <string>

class THash;

// Keys a hash it is chained to: the digest of the password is mixed into the starting
// state, and the finished digest is scrambled by this object's own chained protection.
class TMAC : public TProtection {
public:
    TMAC(std::string password, std::shared_ptr<TProtection> chained = nullptr);
    ~TMAC() override;

    void BeginDigest(THash& hash);
    void EndDigest(THash& hash);

private:
    std::string password_;
};
